/*
 * Writes log records and stack traces straight to standard error without locks or heap use, so a
 * signal handler can call it. prepare must run first, outside any handler: it takes the local time
 * offset once and runs backtrace once. writeRecord assembles one line in a fixed buffer: a local
 * timestamp built from the real-time clock and the stored offset, then context, level and the
 * given parts. formatDecimal turns a number into text in a caller buffer.
 */
#include "hora/SignalSafeLog.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <execinfo.h>
#include <unistd.h>

namespace hora {
namespace signalsafe {
namespace {

// Upper bound on the frames written for one stack trace.
constexpr int kMaxFrames = 25;

// Seconds to add to UTC for local time, taken once by `prepare`
// (localtime_r takes a lock and must not run in a handler).
std::atomic<long> utcOffsetSeconds{0};

// Fixed-size line on the stack; append stops at 1023 characters so writeTo always has room for the
// newline.
class LineBuffer {
public:
    void append(const char* text) {
        if (text == nullptr) return;
        while (*text != '\0' && used_ < sizeof(data_) - 1) {
            data_[used_++] = *text++;
        }
    }
    // Zero-pads on the left up to width; longer numbers are kept whole, e.g. 7 with width 2 gives
    // "07", 2024 with width 2 gives "2024". Callers pass non-negative values.
    void appendPadded(long value, int width) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < static_cast<int>(sizeof(digits)));
        for (int i = n; i < width; ++i) append("0");
        while (n > 0 && used_ < sizeof(data_) - 1) data_[used_++] = digits[--n];
    }
    // Repeats write until all bytes are out, since a write may take only part; an error or
    // zero-byte write drops the rest.
    void writeTo(int fd) {
        data_[used_++] = '\n';
        const char* p = data_;
        std::size_t left = used_;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

private:
    char data_[1024];
    std::size_t used_ = 0;
};

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(long days, long& year, long& month, long& day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

void appendTimestamp(LineBuffer& line) {
    // system_clock reads the real-time clock directly (clock_gettime, which is
    // async-signal-safe); nothing here takes a lock.
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const long local = static_cast<long>(micros / 1000000) + utcOffsetSeconds.load();
    long days = local / 86400;
    long secondOfDay = local % 86400;
    // Division truncates toward zero, so a time before 1970 is moved to the previous day: local −1
    // gives day −1 at 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    long year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    line.appendPadded(year, 4);
    line.append("-");
    line.appendPadded(month, 2);
    line.append("-");
    line.appendPadded(day, 2);
    line.append(" ");
    line.appendPadded(secondOfDay / 3600, 2);
    line.append(":");
    line.appendPadded(secondOfDay / 60 % 60, 2);
    line.append(":");
    line.appendPadded(secondOfDay % 60, 2);
    line.append(".");
    line.appendPadded(static_cast<long>(micros % 1000000), 6);
}

}  // namespace

// The offset stays as taken here; a later change of the local offset is not seen by records
// written afterwards.
void prepare() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) != nullptr) {
        utcOffsetSeconds.store(local.tm_gmtoff);
    }
    void* frames[kMaxFrames];
    (void)::backtrace(frames, kMaxFrames);
}

void writeRecord(const char* context, const char* level, const char* const* parts, int count) {
    LineBuffer line;
    appendTimestamp(line);
    line.append(" HORA ");
    line.append(context);
    line.append(" ");
    line.append(level);
    line.append(": ");
    for (int i = 0; i < count; ++i) {
        line.append(parts[i]);
    }
    line.writeTo(STDERR_FILENO);
}

// Digits are made from the negative of the value, so the smallest int64 does not overflow.
// Example: 12 gives rest −12, digits '2' then '1', output "12". The buffer must hold 21
// characters.
const char* formatDecimal(std::int64_t value, char* buffer) {
    char reversed[24];
    int n = 0;
    const bool negative = value < 0;
    // Work on the negative range so the smallest value does not overflow.
    std::int64_t rest = negative ? value : -value;
    do {
        reversed[n++] = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    int used = 0;
    if (negative) buffer[used++] = '-';
    while (n > 0) buffer[used++] = reversed[--n];
    buffer[used] = '\0';
    return buffer;
}

void writeStackFrames() {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    if (count > 0) {
        ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
}

}  // namespace signalsafe
}  // namespace hora
