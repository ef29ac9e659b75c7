// The hub link's TLS: the certificate authorities it trusts and the host name it checks.
#include "hub_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ssl = boost::asio::ssl;

// Prepares the two halves of certificate checking, and words their failure. makeHubTlsContext()
// loads the authorities into the context, expectHubHost() ties one connection to a host name or
// address, and hubTlsFailure() reads that connection's verification result. expectHubHost() has to
// run before the handshake, whose first message carries the server name.
bool makeHubTlsContext(ssl::context* context, const std::string& caFile, std::string* error) {
  boost::system::error_code failed;
  context->set_verify_mode(ssl::verify_peer, failed);
  if (caFile.empty()) {
    context->set_default_verify_paths(failed);
  } else if (std::FILE* file = std::fopen(caFile.c_str(), "r"); file == nullptr) {
    *error = "cannot read '" + caFile + "': " + std::strerror(errno);
    return false;
  } else {
    std::fclose(file);
    context->load_verify_file(caFile, failed);
  }
  if (failed) {
    *error = caFile.empty()
                 ? "the system's certificate authorities cannot be read: " + failed.message()
                 : "cannot read the certificates in '" + caFile + "': " + failed.message();
    return false;
  }
  return true;
}

bool expectHubHost(SSL* connection, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(connection);
  boost::system::error_code notAnAddress;
  boost::asio::ip::make_address(host, notAnAddress);
  if (!notAnAddress) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  // A wildcard must fill its whole label: "*.example.org" can match, "h*.example.org" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
         SSL_set_tlsext_host_name(connection, host.c_str()) == 1;
}

std::string hubTlsFailure(SSL* connection, const std::string& handshakeMessage) {
  // The result is also X509_V_OK when no certificate arrived at all, so a peer that speaks no TLS
  // gets the second message.
  const long verified = SSL_get_verify_result(connection);
  if (verified != X509_V_OK)
    return std::string("its certificate is not trusted: ") +
           X509_verify_cert_error_string(verified);
  return "no TLS there (a hub served over plain HTTP is joined at ws://): " + handshakeMessage;
}
