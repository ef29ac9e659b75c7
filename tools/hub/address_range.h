// Address ranges (ADDRESS/PREFIX, IPv4 or IPv6) and whether an address lies in one.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

struct AddressRange {
  boost::asio::ip::address base;
  int prefix = 0;  // leading bits that must agree
};

// "10.0.0.0/8", "fd00::/8", or an address alone (all its bits); false for
// anything else.
bool parseAddressRange(const std::string& text, AddressRange* range);
// An IPv4 address mapped into IPv6 counts as the IPv4 one.
bool inAddressRange(boost::asio::ip::address address, const AddressRange& range);
