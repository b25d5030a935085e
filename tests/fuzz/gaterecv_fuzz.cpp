// The gateway client's receive path on arbitrary deciphered bytes: the input is fed in pieces
// whose size comes from the input itself, the way reads would deliver it. Every frame is either
// parsed, waited for or reported as a broken stream; nothing is read outside the buffer, the
// read limit stays between 1 and one write, and partial packages never outgrow the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gateway/vqGateCli.h"
#include "platform/UiDispatcher.h"

namespace {

class NullInfo : public vq::IGateClientInfo {
 public:
  std::string RealServerCode() const override { return {}; }
  uint32_t SessionUID() const override { return 0; }
  void SetSessionUID(uint32_t) override {}
  void SetAppVersion(const std::string&) override {}
  void Refresh() override {}
  void SetDeviceIsLocalNetwork(bool) override {}
  RtcByteArray toLoginDataEx() override { return {}; }
  void SetAsCode(const std::string&) override {}
  uint32_t UID() const override { return 0; }
  void SetOnline(bool) override {}
  void DeviceInfoChanged(std::optional<RtcByteArray>&, std::optional<RtcByteArray>&) override {}
};

class AcceptingManager : public vq::IGateModuleManagerCli {
 public:
  void SetClient(TvqHttpGateClient*) override {}
  TGateModuleManagerCliStatus ConnectionStatus() const override { return manager_Online; }
  void SetConnectionStatus(TGateModuleManagerCliStatus) override {}
  void ProcessData(TGateConnection*, TGateClientDataPackage* p, bool& handled) override {
    handled = p->DataType() != gatePackageModuleItemData;  // some packages go unhandled
  }
};

struct TFixture {
  TFixture() {
    vq::SetUiDispatcher(ui);  // this thread runs the UI handlers inline
    client = std::make_unique<TvqHttpGateClient>(std::make_unique<NullInfo>());
    client->SetModuleManager(&manager);
  }
  std::shared_ptr<vq::EventLoopDispatcher> ui = std::make_shared<vq::EventLoopDispatcher>();
  AcceptingManager manager;
  std::unique_ptr<TvqHttpGateClient> client;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFixture* fixture = new TFixture;  // lives for the whole run
  TvqHttpGateClient& client = *fixture->client;
  client.ResetReceiveForTest(7);
  if (size == 0) return 0;
  const size_t piece = size_t{data[0]} + 1;  // 1..256: splits at every offset get explored
  for (size_t pos = 1; pos < size;) {
    const size_t n = std::min(piece, size - pos);
    client.InjectInput(RtcByteArray(data + pos, data + pos + n));
    pos += n;
    const int64_t want = client.ProcessInput(nullptr);
    if (want < 0) break;  // reset or stopped: the rest would belong to a new stream
    if (want == 0 || want > static_cast<int64_t>(TvqHttpGateClient::kMaxWrite)) __builtin_trap();
  }
  if (client.ReceiveBufferLen() > static_cast<int>(size)) __builtin_trap();
  return 0;
}
