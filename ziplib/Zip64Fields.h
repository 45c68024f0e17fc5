#pragma once

#include <limits>
#include <optional>

// The classic fields of the zip records that give way to a Zip64 record:
// all ones in the field (its marker) means the value stands in the Zip64
// record instead.
namespace ziplib {

template <typename Field, typename Record, typename Wide>
Wide WideValue(Field field, const std::optional<Record>& zip64, Wide Record::*member) {
    return field == std::numeric_limits<Field>::max() && zip64 ? (*zip64).*member : field;
}

// Stores a value below the marker in the field; a larger one goes into the
// Zip64 record (made when missing) and the field gets its marker.
template <typename Field, typename Record, typename Wide>
void SetWideValue(Field& field, std::optional<Record>& zip64, Wide Record::*member, Wide value) {
    if (value < std::numeric_limits<Field>::max()) {
        field = static_cast<Field>(value);
        return;
    }
    if (!zip64) zip64.emplace();
    (*zip64).*member = value;
    field = std::numeric_limits<Field>::max();
}

}  // namespace ziplib
