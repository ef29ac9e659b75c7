// Base64 (RFC 4648, with padding), the way pictures travel in the hub's JSON messages.
#pragma once

#include <string>
#include <string_view>

std::string encodeBase64(std::string_view bytes);
// False for text that is not base64.
bool decodeBase64(std::string_view text, std::string* bytes);
