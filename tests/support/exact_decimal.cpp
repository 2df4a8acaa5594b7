#include "tests/support/exact_decimal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

static uint64_t bits_of(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Multiplies the base 10^9 number limbs (least significant first) by
// factor and adds addend.
static void multiply_add_limbs(std::vector<uint32_t>* limbs, uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : *limbs) {
        uint64_t t = uint64_t{limb} * factor + carry;
        limb = static_cast<uint32_t>(t % 1000000000);
        carry = t / 1000000000;
    }
    while (carry != 0) {
        limbs->push_back(static_cast<uint32_t>(carry % 1000000000));
        carry /= 1000000000;
    }
}

// Returns the exact decimal value of limbs * 2^exponent (limbs not zero).
static ExactDecimal exact_decimal(std::vector<uint32_t> limbs, long long exponent) {
    long long last_power = 0;
    if (exponent >= 0) {
        for (; exponent >= 29; exponent -= 29)
            multiply_add_limbs(&limbs, uint32_t{1} << 29, 0);
        multiply_add_limbs(&limbs, uint32_t{1} << exponent, 0);
    } else {
        // m * 2^-k is m * 5^k * 10^-k.
        last_power = exponent;
        long long k = -exponent;
        for (; k >= 13; k -= 13)
            multiply_add_limbs(&limbs, 1220703125, 0);
        uint32_t factor = 1;
        for (; k > 0; --k)
            factor *= 5;
        multiply_add_limbs(&limbs, factor, 0);
    }
    std::string digits = std::to_string(limbs.back());
    for (size_t i = limbs.size() - 1; i-- > 0;) {
        std::string limb = std::to_string(limbs[i]);
        digits += std::string(9 - limb.size(), '0') + limb;
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++last_power;
    }
    return {digits, last_power + static_cast<long long>(digits.size()) - 1};
}

ExactDecimal exact_decimal(uint64_t mantissa, long long exponent) {
    std::vector<uint32_t> limbs;
    for (; mantissa != 0; mantissa /= 1000000000)
        limbs.push_back(static_cast<uint32_t>(mantissa % 1000000000));
    return exact_decimal(limbs, exponent);
}

ExactDecimal halfway_above(double x) {
    uint64_t bits = bits_of(x);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    int biased = static_cast<int>(bits >> 52);
    uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    int exponent = biased == 0 ? -1074 : biased - 1075;
    return exact_decimal(2 * mantissa + 1, exponent - 1);
}

static uint32_t hex_value(char c) {
    int lower = tolower(static_cast<unsigned char>(c));
    return static_cast<uint32_t>(lower <= '9' ? lower - '0' : lower - 'a' + 10);
}

// Returns whether written is an exponent (optional sign, digits) of at most
// seven significant digits, stored in *exponent.
static bool short_exponent(const std::string& written, long long* exponent) {
    size_t i = written.empty() || (written[0] != '+' && written[0] != '-') ? 0 : 1;
    if (i == written.size() || written.find_first_not_of("0123456789", i) != std::string::npos)
        return false;
    // Leading zeros say nothing, however many there are.
    size_t first = std::min(written.find_first_not_of('0', i), written.size());
    if (written.size() - first > 7)
        return false;
    long long magnitude = first == written.size() ? 0 : std::stoll(written.substr(first));
    *exponent = written[0] == '-' ? -magnitude : magnitude;
    return true;
}

// Returns whether number is a decimal or hexadecimal number without sign
// and with an exponent short enough to work out its exact value, stored in
// *exact (no digits for zero).
static bool exact_value(const std::string& number, ExactDecimal* exact) {
    bool hex = number.size() > 1 && (number[1] == 'x' || number[1] == 'X');
    char marker = hex ? 'p' : 'e';
    std::vector<uint32_t> limbs;
    long long exponent = 0;
    bool fraction = false;
    size_t i = hex ? 2 : 0;
    for (; i < number.size() && tolower(static_cast<unsigned char>(number[i])) != marker; ++i) {
        if (number[i] == '.') {
            fraction = true;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(number[i]);
        if (hex ? isxdigit(c) == 0 : isdigit(c) == 0)
            return false;
        // Leading zeros add no limb, so long runs of them cost nothing.
        if (!limbs.empty() || c != '0')
            multiply_add_limbs(&limbs, hex ? 16 : 10, hex_value(number[i]));
        exponent -= fraction ? 1 : 0;
    }
    if (i < number.size()) {
        long long written = 0;
        if (!short_exponent(number.substr(i + 1), &written))
            return false;
        // The exponent counts bits in hexadecimal, the fraction digits four each.
        exponent = (hex ? 4 : 1) * exponent + written;
    } else if (hex) {
        exponent *= 4;
    }
    if (limbs.empty()) {
        *exact = {"", 0};
        return true;
    }
    if (hex) {
        // So far from the doubles the number is 0 or inf either way, and
        // its exact value would take too long.
        if (exponent < -100000 || exponent > 100000)
            return false;
        *exact = exact_decimal(limbs, exponent);
        return true;
    }
    ExactDecimal integer = exact_decimal(limbs, 0);
    *exact = {integer.digits, integer.power + exponent};
    return true;
}

// Returns -1, 0 or 1 as a is less than, equal to or greater than b.
static int compare_exact(const ExactDecimal& a, const ExactDecimal& b) {
    if (a.digits.empty() || b.digits.empty())
        return a.digits.empty() ? (b.digits.empty() ? 0 : -1) : 1;
    if (a.power != b.power)
        return a.power < b.power ? -1 : 1;
    for (size_t i = 0; i < std::max(a.digits.size(), b.digits.size()); ++i) {
        char da = i < a.digits.size() ? a.digits[i] : '0';
        char db = i < b.digits.size() ? b.digits[i] : '0';
        if (da != db)
            return da < db ? -1 : 1;
    }
    return 0;
}

bool is_nearest_double(const std::string& number, double value) {
    if (number.empty() || std::isnan(value))
        return false;
    bool negative = number[0] == '-';
    ExactDecimal exact;
    if (negative != std::signbit(value) ||
        !exact_value(number.substr(number[0] == '-' || number[0] == '+' ? 1 : 0), &exact))
        return false;
    double magnitude = std::fabs(value);
    bool even = (bits_of(magnitude) & 1) == 0;
    if (magnitude != std::numeric_limits<double>::infinity()) {
        int above = compare_exact(exact, halfway_above(magnitude));
        if (above > 0 || (above == 0 && !even))
            return false;
    }
    if (magnitude != 0) {
        int below = compare_exact(exact, halfway_above(std::nextafter(magnitude, 0.0)));
        if (below < 0 || (below == 0 && !even))
            return false;
    }
    return true;
}
