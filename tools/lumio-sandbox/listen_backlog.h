// Binding an httplib server with room for bursts of new connections.
//
// The packaged httplib listens with a backlog of 5. A burst of more new
// connections than that (a client opening its sixteen connections to a host
// at once, the load test's thousand requests) overflows the accept queue; the
// kernel drops the extra SYNs and each of those clients tries again only after
// TCP's retransmission timeout, a second later. Listening again on the bound
// socket widens the queue (Linux takes a second listen() as a new backlog).
//
// Header-only: the sandbox, the tests' service doubles and the benchmarks'
// servers all bind this way.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <memory>
#include <string>

namespace lum::sandbox {

inline constexpr int kListenBacklog = SOMAXCONN;

// Binds `server` to `host`:`port` (0: any free port) with a backlog of
// kListenBacklog. Returns the bound port, or -1 when it cannot bind. Replaces
// the server's socket options with httplib's defaults plus this.
inline int bindWithBacklog(httplib::Server& server, const std::string& host, int port = 0) {
  auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
  server.set_socket_options([listening](socket_t sock) {
    httplib::default_socket_options(sock);
    *listening = sock;
  });
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound > 0 && *listening != INVALID_SOCKET) ::listen(*listening, kListenBacklog);
  return bound;
}

}  // namespace lum::sandbox
