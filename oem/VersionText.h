// Cutting dot-separated version texts into the parts that are compared.
#pragma once

#include <string>
#include <vector>

namespace oem {

// Upper-cased segments of a version or a version reply: the reply's
// "\r\n\r\nOK\r\n" and everything after it go, so does the first "\r\n";
// empty segments between two dots count, an empty last one does not.
std::vector<std::string> SplitSegments(const std::string& text);
// The text without its first count segments; a text without a "." stays.
std::string DropSegments(std::string text, int count);
// The text between the first and the last double quote, when it has two.
std::string ExtractQuoted(const std::string& reply);
// Segments from index first on, joined with "."; empty when there are none.
std::string JoinFrom(const std::vector<std::string>& segments, size_t first);

}  // namespace oem
