#pragma once
// Text placed into XML markup (element content or an attribute value): the
// characters & < > " ' written as entities; every other byte as it is.

#include <string>

namespace platform {

std::string escapeXml(const std::string& text);

}  // namespace platform
