/*
 * Turns frame rates into reduced fractions, either by approximating a floating-point value with
 * continued fractions or by reducing a stored ratio.
 */
#include "movie/frame_rate.h"

#include <cmath>
#include <numeric>

namespace pelmora {

Rational NearestRational(double value, std::int64_t limit) {
    // Convergents h/k of the continued fraction, from h(-2)/k(-2) = 0/1 and h(-1)/k(-1) = 1/0.
    std::int64_t hBefore = 0, h = 1;
    std::int64_t kBefore = 1, k = 0;
    Rational best;
    double rest = value;
    for (int term = 0; term < 64; ++term) {
        const double whole = std::floor(rest);
        // Negated so that NaN also ends the loop, before the cast to an integer.
        if (!(whole <= static_cast<double>(limit))) break;
        const auto a = static_cast<std::int64_t>(whole);
        // Stop before h or k would pass limit: a * h + hBefore <= limit.
        if (h != 0 && a > (limit - hBefore) / h) break;
        // k is 0 on the first term, hence the guard against dividing by zero.
        if (k != 0 && a > (limit - kBefore) / k) break;
        const std::int64_t hNext = a * h + hBefore;
        const std::int64_t kNext = a * k + kBefore;
        hBefore = h;
        h = hNext;
        kBefore = k;
        k = kNext;
        // For 2.5 the terms 2 and 2 give 2/1, then (2*2+1)/(2*1+0) = 5/2.
        best = {h, k};
        if (std::fabs(static_cast<double>(h) / static_cast<double>(k) - value) <= 1e-9 * value) {
            break;
        }
        const double fraction = rest - whole;
        if (fraction <= 0) break;
        rest = 1.0 / fraction;
    }
    return best;
}

std::optional<Rational> StoredFrameRate(Rational stored) {
    if (stored.numerator <= 0 || stored.denominator <= 0) return std::nullopt;
    // Both terms are positive here, so the divisor is at least 1: 60/4 becomes 15/1.
    const std::int64_t divisor = std::gcd(stored.numerator, stored.denominator);
    return Rational{stored.numerator / divisor, stored.denominator / divisor};
}

}  // namespace pelmora
