// The TLS of a screen's link to a hub served over HTTPS: the hub's certificate checked, never
// waived.
#pragma once

#include <boost/asio/ssl.hpp>
#include <string>

// A client context that verifies the hub's certificate: against the
// system's certificate authorities, or, given caFile (PEM), against the
// authorities or the self-signed certificate in it alone. False with a
// message in *error when caFile cannot be read.
bool makeHubTlsContext(boost::asio::ssl::context* context, const std::string& caFile,
                       std::string* error);

// Names the host the certificate must be for (an IP address or a DNS name),
// and sends the name to the server (SNI) when it is one; false when
// OpenSSL refuses it.
bool expectHubHost(SSL* connection, const std::string& host);

// Why a handshake failed, in words: the certificate's fault when the
// verification found one, else OpenSSL's own message (mostly: no TLS at
// all on the other end).
std::string hubTlsFailure(SSL* connection, const std::string& handshakeMessage);
