/*
 * Exact decimal arithmetic on digit strings: Parse reads a text into sign, digits and scale, and
 * the constructor strips leading zeros so that one zero form and one ranking by place count hold
 * everywhere. Plus and Minus line both numbers up at the larger scale and add or subtract
 * magnitudes by sign. Times sums digit products per power of ten, and Fixed rounds half away from
 * zero when writing. The free functions at the end return empty text or 0 when a text does not
 * read as a number.
 */
#include "core/Numbers.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace velmora {

namespace {

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The text between the spaces around it.
QStringView WithoutSpaces(QStringView text)
{
    // Only U+0020 is trimmed, so a tab stays in the body and the parse fails.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// Compares two digit runs of equal meaning per place, the shorter one read
// as if padded with zeros at its end.
int CompareDigitsPadded(const QByteArray &a, const QByteArray &b)
{
    // Example: "25" against "250" agree on the common places and the extra 0 ties them, giving 0;
    // against "251" the extra 1 makes the second larger, giving -1.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i) ? -1 : 1;
    }
    const QByteArray &longer = a.size() > b.size() ? a : b;
    for (qsizetype i = common; i < longer.size(); ++i) {
        if (longer.at(i) != '0')
            return a.size() > b.size() ? 1 : -1;
    }
    return 0;
}

// The digits of a magnitude with `scale` digits after the point, given
// `toScale` (>= scale) digits after it.
QByteArray DigitsAtScale(const QByteArray &digits, int scale, int toScale)
{
    return digits + QByteArray(toScale - scale, '0');
}

// a + b for digit runs of one scale.
QByteArray AddDigits(const QByteArray &a, const QByteArray &b)
{
    QByteArray sum;
    sum.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    // Digits are built from the least significant end and reversed after; the loop runs one more
    // place while a carry is left, so 95 + 7 gives 102.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        const int x = i < a.size() ? a.at(a.size() - 1 - i) - '0' : 0;
        const int y = i < b.size() ? b.at(b.size() - 1 - i) - '0' : 0;
        sum.append(char('0' + (x + y + carry) % 10));
        carry = (x + y + carry) / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

// a - b for digit runs of one scale, a not less than b.
QByteArray SubtractDigits(const QByteArray &a, const QByteArray &b)
{
    QByteArray difference;
    difference.reserve(a.size());
    int borrow = 0;
    // A negative place borrows ten from the next; since a is not less than b, no borrow is left
    // over, though leading zeros such as "099" for 100 - 1 may remain for the constructor to
    // strip.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int x = a.at(a.size() - 1 - i) - '0';
        const int y = i < b.size() ? b.at(b.size() - 1 - i) - '0' : 0;
        int place = x - y - borrow;
        borrow = place < 0 ? 1 : 0;
        difference.append(char('0' + place + 10 * borrow));
    }
    std::reverse(difference.begin(), difference.end());
    return difference;
}

} // namespace

bool ReadsAsNumber(QStringView text)
{
    return Decimal::Parse(text).has_value();
}

Decimal::Decimal(bool negative, QByteArray digits, int scale)
    : m_negative(negative), m_digits(std::move(digits)), m_scale(scale)
{
    Normalise();
}

void Decimal::Normalise()
{
    // Without leading zeros the digit count minus the scale ranks magnitudes in Compare; trailing
    // zeros after the point stay, so 1.50 keeps scale 2.
    qsizetype lead = 0;
    while (lead < m_digits.size() && m_digits.at(lead) == '0')
        ++lead;
    if (lead > 0)
        m_digits.remove(0, lead);
    // Zero has one form, unsigned with scale 0, so -0.00 and 0 compare and print alike.
    if (m_digits.isEmpty()) {
        m_negative = false;
        m_scale = 0;
    }
}

std::optional<Decimal> Decimal::Parse(QStringView text)
{
    QStringView body = WithoutSpaces(text);
    bool negative = false;
    if (!body.isEmpty() && (body.front() == QLatin1Char('+') || body.front() == QLatin1Char('-'))) {
        negative = body.front() == QLatin1Char('-');
        body = body.mid(1);
    }
    QByteArray digits;
    digits.reserve(body.size());
    qsizetype point = -1;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (IsDigit(c)) {
            digits.append(char(c.unicode()));
        } else if (c == QLatin1Char('.') && point < 0) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    // The digit bound keeps every scale, and the sum of two scales in Times, within int.
    if (digits.isEmpty() || digits.size() > INT_MAX / 2)
        return std::nullopt;
    // The scale counts the characters after the point: "7." gives scale 0, "+.5" gives digits 5
    // with scale 1.
    const int scale = point < 0 ? 0 : int(body.size() - point - 1);
    return Decimal(negative, std::move(digits), scale);
}

Decimal Decimal::FromInt(qint64 value)
{
    const bool negative = value < 0;
    // Through unsigned, so that the smallest qint64 has a magnitude too.
    const quint64 magnitude = negative ? 0 - quint64(value) : quint64(value);
    return Decimal(negative, QByteArray::number(magnitude), 0);
}

Decimal Decimal::Times(const Decimal &other) const
{
    if (IsZero() || other.IsZero())
        return Decimal();
    const qsizetype n = m_digits.size();
    const qsizetype m = other.m_digits.size();
    // Place k holds the sum for 10^k; every sum stays far below 2^63.
    std::vector<qint64> places(size_t(n + m), 0);
    // Digits are read from the least significant end, so i + j is the power of ten that the
    // product of these two digits belongs to.
    for (qsizetype i = 0; i < n; ++i) {
        const int a = m_digits.at(n - 1 - i) - '0';
        if (a == 0)
            continue;
        for (qsizetype j = 0; j < m; ++j)
            places[size_t(i + j)] += qint64(a) * (other.m_digits.at(m - 1 - j) - '0');
    }
    // One carrying pass turns place sums into single digits; n + m places hold any product of an
    // n-digit and an m-digit number, so no carry is left over.
    qint64 carry = 0;
    for (qint64 &place : places) {
        const qint64 sum = place + carry;
        place = sum % 10;
        carry = sum / 10;
    }
    QByteArray digits(places.size(), '0');
    for (size_t k = 0; k < places.size(); ++k)
        digits[qsizetype(places.size() - 1 - k)] = char('0' + places[k]);
    // Example: 1.5 × 2.5 gives digits 375 (15 × 25) with scale 1 + 1, that is 3.75.
    return Decimal(m_negative != other.m_negative, std::move(digits), m_scale + other.m_scale);
}

Decimal Decimal::Plus(const Decimal &other) const
{
    // Both are brought to the larger scale so their digits line up; 1.5 + 0.25 adds 150 and 25 at
    // scale 2, giving 1.75.
    const int scale = std::max(m_scale, other.m_scale);
    const QByteArray a = DigitsAtScale(m_digits, m_scale, scale);
    const QByteArray b = DigitsAtScale(other.m_digits, other.m_scale, scale);
    if (m_negative == other.m_negative)
        return Decimal(m_negative, AddDigits(a, b), scale);
    // Opposite signs: the larger magnitude keeps its sign.
    const Decimal left(false, a, scale);
    const Decimal right(false, b, scale);
    // Example: 2 + -3.5 compares 20 with 35, subtracts to 15 and takes the second sign, giving
    // -1.5.
    if (left.Compare(right) >= 0)
        return Decimal(m_negative, SubtractDigits(left.m_digits, right.m_digits), scale);
    return Decimal(other.m_negative, SubtractDigits(right.m_digits, left.m_digits), scale);
}

Decimal Decimal::Minus(const Decimal &other) const
{
    Decimal negated = other;
    if (!negated.IsZero())
        negated.m_negative = !negated.m_negative;
    return Plus(negated);
}

Decimal Decimal::Ceiling() const
{
    // A number below one has no whole digits; the max keeps the count from going negative.
    const qsizetype wholeDigits = std::max<qsizetype>(0, m_digits.size() - m_scale);
    const QByteArray fraction = m_digits.mid(wholeDigits);
    const bool exact = std::all_of(fraction.cbegin(), fraction.cend(), [](char c) { return c == '0'; });
    // Example: 0.05 has digits 5 and scale 2, so whole is zero, the fraction is not exact and the
    // ceiling is 1; for -0.05 it stays 0.
    const Decimal whole(m_negative, m_digits.left(wholeDigits), 0);
    // Cutting the fraction moves a negative number up, a positive one down.
    return exact || m_negative ? whole : whole.Plus(FromInt(1));
}

Decimal Decimal::ShiftedRight(int places) const
{
    Decimal result = *this;
    // Only the scale grows, so the division is exact; zero keeps scale 0.
    if (!result.IsZero() && places > 0)
        result.m_scale += places;
    return result;
}

QString Decimal::Fixed(int decimals) const
{
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    QByteArray kept; // the digits of the result, scaled by 10^decimals
    if (m_scale <= decimals) {
        kept = m_digits;
        kept.append(QByteArray(decimals - m_scale, '0'));
    } else {
        // Example: 2.675 to two decimals drops one digit, keeps 267, and the dropped 5 makes it
        // 268, written 2.68; with keep 0, as for 0.6 to no decimals, the kept run is empty and the
        // rounding digit alone gives 1.
        const qsizetype drop = qsizetype(m_scale) - decimals;
        const qsizetype keep = m_digits.size() - drop;
        if (keep >= 0) {
            kept = m_digits.left(keep);
            // Half away from zero: the first dropped digit decides alone.
            if (m_digits.at(keep) >= '5') {
                // A carry runs through trailing nines: 9.96 to one decimal keeps 99, turns it into
                // 00 and prepends 1, giving 100, written 10.0.
                qsizetype i = kept.size() - 1;
                while (i >= 0 && kept.at(i) == '9')
                    kept[i--] = '0';
                if (i >= 0)
                    kept[i] = char(kept.at(i) + 1);
                else
                    kept.prepend('1');
            }
        }
        // keep < 0: even the first dropped place is zero, so the result is 0.
    }
    // At least one digit stands before the point: 0.05 to two decimals pads 5 to 005 and writes
    // 0.05.
    if (kept.size() < decimals + 1)
        kept.prepend(QByteArray(decimals + 1 - kept.size(), '0'));
    const bool zero = std::all_of(kept.cbegin(), kept.cend(), [](char c) { return c == '0'; });
    QString text;
    text.reserve(kept.size() + 2);
    if (m_negative && !zero)
        text.append(QLatin1Char('-'));
    const qsizetype whole = kept.size() - decimals;
    text.append(QLatin1String(kept.constData(), whole));
    if (decimals > 0) {
        text.append(QLatin1Char('.'));
        text.append(QLatin1String(kept.constData() + whole, decimals));
    }
    return text;
}

int Decimal::WholeValue() const
{
    const qsizetype wholeDigits = m_digits.size() - m_scale;
    if (wholeDigits <= 0)
        return 0;
    // Eleven or more whole digits are beyond int; up to ten fit in qint64 and are clamped after
    // the sign is applied.
    if (wholeDigits > 10)
        return m_negative ? INT_MIN : INT_MAX;
    qint64 value = 0;
    for (qsizetype i = 0; i < wholeDigits; ++i)
        value = value * 10 + (m_digits.at(i) - '0');
    if (m_negative)
        value = -value;
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

int Decimal::Compare(const Decimal &other) const
{
    // Zero is never negative, so a sign difference decides alone.
    if (m_negative != other.m_negative)
        return m_negative ? -1 : 1;
    // Both of one sign: compare the magnitudes, then turn for negatives.
    int magnitude = 0;
    if (IsZero() || other.IsZero()) {
        // Zero has no digits, so the place count cannot rank it; it is below any other magnitude.
        magnitude = IsZero() == other.IsZero() ? 0 : (IsZero() ? -1 : 1);
    } else {
        const qsizetype wholeA = m_digits.size() - m_scale;
        const qsizetype wholeB = other.m_digits.size() - other.m_scale;
        // Without leading zeros the first digit is not 0, so the number of
        // places before the point ranks the magnitudes unless they agree.
        if (wholeA != wholeB)
            magnitude = wholeA < wholeB ? -1 : 1;
        else
            magnitude = CompareDigitsPadded(m_digits, other.m_digits);
    }
    return m_negative ? -magnitude : magnitude;
}

QString FormatDecimals(QStringView numberText, int decimals)
{
    const std::optional<Decimal> number = Decimal::Parse(numberText);
    return number ? number->Fixed(decimals) : QString();
}

QString ScaleByPercent(QStringView valueText, QStringView percentText, int decimals)
{
    const std::optional<Decimal> value = Decimal::Parse(valueText);
    const std::optional<Decimal> percent = Decimal::Parse(percentText);
    if (!value || !percent)
        return QString();
    // Multiplying before shifting keeps the value exact until Fixed rounds once: 15 percent of
    // 19.99 is 299.85 shifted to 2.9985, written 3.00 at two decimals.
    return percent->Times(*value).ShiftedRight(2).Fixed(decimals);
}

int WholeNumberValue(QStringView text)
{
    const std::optional<Decimal> number = Decimal::Parse(text);
    // Example: "-7.9" gives -7 and "abc" gives 0.
    return number ? number->WholeValue() : 0;
}

} // namespace velmora
