#include "base/Rounding.h"

#include <cfenv>
#include <cmath>

long double RoundToWhole(long double aValue) {
    // nearbyint follows the current rounding mode, which is to-nearest-even unless someone changed it.
    const int mode = std::fegetround();
    if (mode == FE_TONEAREST) return std::nearbyint(aValue);
    std::fesetround(FE_TONEAREST);
    long double r = std::nearbyint(aValue);
    std::fesetround(mode);
    return r;
}

long double RoundToCents(long double aValue) { return RoundToWhole(aValue * 100) / 100; }
