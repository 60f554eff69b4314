#pragma once
// nginx serving a folder over HTTPS on a free loopback port, for as long as the object lives.
// Start-up and shut-down waits are bounded; a server that does not come up throws with nginx's
// own error log in the message.

#include <string>
#include <string_view>

#include <sys/types.h>

#include "tests/common/temp_dir.h"

namespace vantrok::test {

struct NginxOptions {
    std::string root;     // the folder served at "/"
    std::string certFile; // server certificate (PEM)
    std::string keyFile;  // its key
    // Inserted into the server block, e.g. "location /slow/ { limit_rate 64k; }".
    std::string extraConfig;
};

class LoopbackNginx {
public:
    explicit LoopbackNginx(NginxOptions options);
    ~LoopbackNginx();
    LoopbackNginx(const LoopbackNginx&) = delete;
    LoopbackNginx& operator=(const LoopbackNginx&) = delete;

    int Port() const { return m_port; }
    // "https://<host>:<port>" followed by path (which starts with "/").
    std::string Url(std::string_view path, std::string_view host = "127.0.0.1") const;
    // One line a request so far: "METHOD URI STATUS range=RANGE if_range=IF_RANGE" (a missing
    // header reads empty).
    std::string AccessLog() const;

private:
    bool TryStart(const NginxOptions& options, std::string* failure);
    void Stop();

    TempDir m_dir{"nginx"}; // config, pid and logs
    pid_t m_pid = -1;
    int m_port = 0;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int FreeLoopbackPort();

} // namespace vantrok::test
