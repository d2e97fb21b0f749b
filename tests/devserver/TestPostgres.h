#pragma once
// A throwaway PostgreSQL server for the tests: Debian's server binaries, a data folder in a
// temporary directory, trust authentication on 127.0.0.1 and a socket in that directory only,
// a free port, stopped and removed when the test program ends. PostgreSQL refuses to run as
// root, so under root the server runs as the unprivileged user "nobody".
#include <optional>
#include <string>

namespace devserver::pgtest {

// A new empty database on the test server (started on first use) as a connection URL, or
// nothing with `why`; `unavailable` when no server can run on this machine (binaries missing,
// root without an unprivileged user), as opposed to one that failed.
std::optional<std::string> NewPostgresDatabase(std::string& why, bool& unavailable);

// Restarts the test server (a fast shutdown: sessions are ended, then it starts again on the same
// port with its data). False with `why` when there is no server or it did not come back.
bool RestartPostgres(std::string& why);

}  // namespace devserver::pgtest
