#include "SystemVersionSearch.h"
#include "byte_order.h"

#include <algorithm>
#include <functional>

namespace qorv {
namespace fls {
namespace {

constexpr uint8_t kMarker[] = "!SYSTEM_VERSION DATA STRUCTURE!";  // with its NUL

}  // namespace

size_t find_system_version_record(const uint8_t* data, size_t size, size_t from) {
  if (size < kSystemVersionRecordSize || from > size - kSystemVersionRecordSize) return size;
  // A marker whose address would pass the end is no record: stop before it.
  const uint8_t* last = data + size - kSystemVersionRecordSize + sizeof kMarker;
  static const std::boyer_moore_horspool_searcher<const uint8_t*> searcher(std::begin(kMarker), std::end(kMarker));
  const uint8_t* found = std::search(data + from, last, searcher);
  return found == last ? size : static_cast<size_t>(found - data);
}

uint32_t system_version_address(const uint8_t* data, size_t position) {
  return read_le32(data + position + kSystemVersionAddressOffset);
}

}  // namespace fls
}  // namespace qorv
