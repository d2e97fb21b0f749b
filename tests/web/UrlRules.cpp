// The browser client's URL rules, read with the browser's own parser (here node's, the same
// WHATWG reader): what it sends, what it refuses and why, and the form its log lines show.
// Run by scripts/web --check under node; prints "N passed, M failed" and exits 1 on a failure.
#include <cstdio>
#include <string>

#include "engine/platform/web/Web.h"

int main() {
  using engine::UrlVerdict;
  struct Case {
    const char* url;
    UrlVerdict verdict;
    const char* logForm;
    const char* why;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8545/", UrlVerdict::Send, "http://127.0.0.1:8545/", "loopback"},
      {"http://127.9.8.7/x", UrlVerdict::Send, "http://127.9.8.7/x", "all of 127/8"},
      {"http://localhost:18080/api/v1/user:register", UrlVerdict::Send,
       "http://localhost:18080/api/v1/user:register", "localhost"},
      {"http://LOCALHOST/", UrlVerdict::Send, "http://localhost/", "any letter case"},
      {"http://[::1]:9/", UrlVerdict::Send, "http://[::1]:9/", "IPv6 loopback"},
      {"https://api.example.org/bogsprint/v1/season:current?seasonId=7&token=x", UrlVerdict::Send,
       "https://api.example.org/bogsprint/v1/season:current",
       "HTTPS anywhere; no query in the log"},
      {"https://user:secret@api.example.org/p#frag", UrlVerdict::Send, "https://api.example.org/p",
       "no user or fragment in the log"},
      {"http://10.0.0.1/", UrlVerdict::PlainHttpOffLoopback, "http://10.0.0.1/", "private net"},
      {"http://127.0.0.1.example.com/", UrlVerdict::PlainHttpOffLoopback,
       "http://127.0.0.1.example.com/", "a name that begins like loopback"},
      {"http://127.1/", UrlVerdict::Send, "http://127.0.0.1/", "the parser's own loopback form"},
      {"http://0x7f000001/", UrlVerdict::Send, "http://127.0.0.1/", "hexadecimal loopback"},
      {"http://example.com:80/", UrlVerdict::PlainHttpOffLoopback, "http://example.com/",
       "plain http to a name"},
      {"ftp://127.0.0.1/", UrlVerdict::NotHttp, "ftp:", "another scheme"},
      {"javascript:alert(1)", UrlVerdict::NotHttp, "javascript:", "a script URL"},
      {"not a url", UrlVerdict::Malformed, "<malformed URL>", "no scheme"},
      {"", UrlVerdict::Malformed, "<malformed URL>", "empty"},
  };
  int passed = 0, failed = 0;
  for (const auto& c : cases) {
    std::string form;
    const UrlVerdict got = engine::CheckUrl(c.url, &form);
    if (got == c.verdict && form == c.logForm) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED %s (%s): verdict %d, log form %s\n", c.url, c.why, int(got),
                  form.c_str());
    }
  }
  std::printf("url rules: %d passed, %d failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
