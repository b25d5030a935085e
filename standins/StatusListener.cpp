/*
 * Runs a small loopback TCP server that hands one fixed text to every connection until a stop
 * signal arrives. Listen opens a nonblocking listener per requested port, and Ports reads back the
 * numbers actually bound, which matters when 0 was asked. ServeUntilStopSignal polls a signalfd
 * together with all listeners and answers connections one at a time on the calling thread. The
 * destructor closes every listener. The stop signals must already be blocked, or the signalfd
 * never sees them.
 */
#include "StatusListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vq::standin {

StatusListener::~StatusListener() {
  for (int fd : FSockets) ::close(fd);
}

// When a later port fails, sockets already opened for earlier ports stay in FSockets and are
// closed by the destructor.
bool StatusListener::Listen(const std::vector<uint16_t>& ports, std::string& why) {
  for (uint16_t port : ports) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      why = std::strerror(errno);
      return false;
    }
    // SO_REUSEADDR lets a restarted service bind its port again while connections from the
    // previous run are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
      why = "port " + std::to_string(port) + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    FSockets.push_back(fd);
  }
  return true;
}

std::vector<uint16_t> StatusListener::Ports() const {
  std::vector<uint16_t> ports;
  for (int fd : FSockets) {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    // getsockname reports the port the kernel chose, so a listener asked for port 0 shows its real
    // number here.
    ports.push_back(ntohs(addr.sin_port));
  }
  return ports;
}

namespace {

// Reads what the peer sent first (an HTTP request, or nothing) for at most a second, then
// answers. A plain TCP client and a browser both get the text.
void Answer(int listener, const std::string& statusText) {
  // Because the listener is nonblocking, accept can fail when the client left between poll and
  // accept; that connection is then skipped.
  int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  pollfd pfd{client, POLLIN, 0};
  char buffer[4096];
  // The request is read once, only to drain it, waiting at most 1000 ms; its content and the recv
  // result are ignored.
  if (::poll(&pfd, 1, 1000) > 0) (void)!::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
  // Content-Length counts bytes of the status text, e.g. "ab\n" gives 3. MSG_NOSIGNAL on the send
  // makes a peer that closed early produce an error instead of SIGPIPE ending the process.
  std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(statusText.size()) + "\r\nConnection: close\r\n\r\n" + statusText;
  (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  ::close(client);
}

}  // namespace

void StatusListener::ServeUntilStopSignal(const std::string& statusText) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // If signalfd fails the method returns at once without serving any connection.
  int sfd = ::signalfd(-1, &stop, SFD_CLOEXEC);
  if (sfd < 0) return;
  std::vector<pollfd> fds{{sfd, POLLIN, 0}};
  for (int fd : FSockets) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    // An interrupted poll is retried; any other poll failure ends serving.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // The stop signal is checked before pending connections, so a stop wins even while clients
    // wait; the signal is never read from the descriptor, only detected.
    if (fds[0].revents & POLLIN) break;
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents & POLLIN) Answer(fds[i].fd, statusText);
  }
  ::close(sfd);
}

}  // namespace vq::standin
