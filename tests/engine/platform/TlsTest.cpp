// HTTPS keeps certificate checks on: a loopback TLS server with a self-signed certificate must be
// rejected by the client, not talked to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine/Log.h"
#include "engine/platform/CurlHttp.h"

namespace {

// One-connection TLS server on 127.0.0.1 with a fresh self-signed certificate.
class SelfSignedServer {
 public:
  // Each failed step returns early and leaves port_ at 0, which is what the test checks before it
  // connects. The destructor copes with a half-built server, since the OpenSSL free functions
  // accept null and fd_ starts at -1.
  SelfSignedServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (!key_ || !cert_) return;
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // The start is set a minute back and the end an hour ahead, so the validity dates give the
    // client no reason to refuse.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject and the key signs its own certificate, which is what makes it
    // self-signed.
    X509_set_issuer_name(cert_, name);
    if (!X509_sign(cert_, key_, EVP_sha256())) return;
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert_) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, key_) != 1)
      return;

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 here, so bind lets the kernel pick a free one and getsockname writes it
    // back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    // Started last, because Serve reads fd_ and ctx_ from the other thread without a lock.
    thread_ = std::thread([this] { Serve(); });
  }
  ~SelfSignedServer() {
    // The thread must end before the socket and the context it uses are released.
    Join();
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  // Can be called twice: the test joins to get final flags, and the destructor then finds nothing
  // left to join.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  bool sawHandshake() const { return sawHandshake_; }
  bool completedHandshake() const { return completed_; }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;  // bounded: the test never hangs on a silent client
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    // The poll only bounds the wait for a connection; this bounds each read inside SSL_accept if
    // the client goes quiet.
    timeval tv{5, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sawHandshake_ = true;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, conn);
    // SSL_accept returns 1 only after a full handshake, so a client that breaks off over the
    // certificate leaves this false.
    completed_ = SSL_accept(ssl) == 1;
    SSL_free(ssl);
    ::close(conn);
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> sawHandshake_{false}, completed_{false};
};

TEST(Https, SelfSignedCertificateIsRejected) {
  SelfSignedServer server;
  ASSERT_NE(server.port(), 0);
  engine::CurlHttpClient client;
  engine::HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/user:info";
  req.headers = {{"Authorization", "Bearer tls-secret-token"}};
  engine::LogCapture log;
  auto ex = client.Send(req);
  ASSERT_TRUE(engine::PollUntilDone(client, *ex, 5000));
  EXPECT_FALSE(ex->response().transportOk);
  EXPECT_NE(ex->response().error, "");
  EXPECT_EQ(ex->response().error.find("refused"), std::string::npos);  // it did try
  EXPECT_FALSE(log.Contains("tls-secret-token"));
  // Send can be done while Serve is still inside SSL_accept, so the flags are read only after the
  // thread has ended.
  server.Join();
  EXPECT_TRUE(server.sawHandshake());
  EXPECT_FALSE(server.completedHandshake());
}

}  // namespace
