#pragma once

// Element i of an array whose elements lie `stride` bytes apart (a field of an array of records).
namespace gui::plot {

inline double stridedValue(const double* base, int i, int stride) {
    return *reinterpret_cast<const double*>(reinterpret_cast<const char*>(base) + static_cast<long>(i) * stride);
}

}  // namespace gui::plot
