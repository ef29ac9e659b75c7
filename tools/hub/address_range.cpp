// Address ranges: who may send the hub OSC.
#include "address_range.h"

#include <string>
#include <vector>

namespace net = boost::asio;

bool parseAddressRange(const std::string& text, AddressRange* range) {
  const std::size_t slash = text.find('/');
  boost::system::error_code error;
  range->base = net::ip::make_address(text.substr(0, slash), error);
  if (error) return false;
  const int most = range->base.is_v4() ? 32 : 128;
  range->prefix = most;
  if (slash != std::string::npos) {
    const std::string digits = text.substr(slash + 1);
    // Three digits at most keep the number at 999 or less, so it cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 3) return false;
    range->prefix = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      range->prefix = range->prefix * 10 + (c - '0');
    }
  }
  return range->prefix >= 0 && range->prefix <= most;
}

bool inAddressRange(net::ip::address address, const AddressRange& range) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  if (address.is_v4() != range.base.is_v4()) return false;
  const auto bytesOf = [](const net::ip::address& a) {
    std::vector<unsigned char> bytes;
    if (a.is_v4()) {
      const auto b = a.to_v4().to_bytes();
      bytes.assign(b.begin(), b.end());
    } else {
      const auto b = a.to_v6().to_bytes();
      bytes.assign(b.begin(), b.end());
    }
    return bytes;
  };
  const auto a = bytesOf(address);
  const auto b = bytesOf(range.base);
  for (int bit = 0; bit < range.prefix; ++bit) {
    // Bit 0 is the top bit of byte 0; bit 9 is mask 0x40 in byte 1.
    const int mask = 0x80 >> (bit % 8);
    if ((a[bit / 8] & mask) != (b[bit / 8] & mask)) return false;
  }
  return true;
}
