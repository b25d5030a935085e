#pragma once
// One accepted TCP connection of the gateway: reads requests one after the other (keep-alive)
// and answers the ping and login targets, or carries one direction of a session's streams.
// Everything runs on the connection's strand; Abort() may be called from any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "server/GateSession.h"

namespace vq {

class TGateServer;

class TGateHttpConn : public std::enable_shared_from_this<TGateHttpConn> {
 public:
  TGateHttpConn(boost::asio::ip::tcp::socket socket, TGateServer& server);
  void Start();
  void Abort();

 private:
  using TParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
  void ReadHeader();
  void OnHeader(boost::beast::error_code ec);
  void Dispatch(const std::string& path, const std::string& uidCode);
  void ReadShortBody(size_t limit, void (TGateHttpConn::*next)());
  void ReadShortStep();
  void OnPingBody();
  void OnLoginBody();
  uint32_t ResetCounter() const;
  void OnOutputBody();
  void StartInput();
  void ReadInput();
  void OnInput(boost::beast::error_code ec);
  void PumpOutput();
  void OnOutputWritten(boost::beast::error_code ec);
  // Answers and then reads the next request, or (keepAlive false) closes after the answer.
  void Reply(unsigned status, std::string body, bool keepAlive);
  void Close();
  // Stops sending, drains what the client still sends for a moment, then closes; so that a
  // client still writing a request body reads the answer instead of a reset.
  void LingerClose();

  boost::beast::tcp_stream FStream;
  boost::beast::flat_buffer FBuffer;
  TGateServer& FServer;
  std::string FAddress;
  bool FClosed = false;

  std::optional<TParser> FParser;
  std::vector<uint8_t> FChunk;
  std::string FBody;
  size_t FBodyLimit = 0;
  void (TGateHttpConn::*FBodyNext)() = nullptr;
  std::string FUidCode;
  std::string FNonceValue;  // query value "n": the login nonce, or a stream's reset counter
  bool FReset = false;

  std::shared_ptr<TGateSession> FSession;
  uint64_t FGeneration = 0;
  bool FIsOutput = false;  // which direction FSession's stream is

  std::optional<boost::beast::http::response<boost::beast::http::buffer_body>> FOutResponse;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::buffer_body>> FOutSerializer;
  RtcByteArray FOutChunk;
  uint64_t FOutRemaining = 0;
  bool FOutWaiting = false;

  std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> FReply;
};

}  // namespace vq
