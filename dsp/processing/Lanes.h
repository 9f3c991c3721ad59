#pragma once

#include <cstring>

#include "dsp/core/WideKernel.h"

namespace dsp {

// Groups of doubles for the numeric kernels, through the compiler's vector extension: every
// operation acts lane by lane, on 16-byte or 32-byte registers alike. Loads and stores go through
// references, as vectors passed by value would change the calling convention between the two.
typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));

template <typename V>
inline void loadLanes(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename V>
inline void storeLanes(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace dsp
