#include "engine/stix/common.hpp"

#include <date/date.h>
#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace vt::stix {

std::string new_uuid_v4() {
  // Random bytes come from the kernel's CSPRNG in blocks, so that the thousands of identifiers
  // of one TAXII answer cost a few system calls instead of several each (libuuid asks for the
  // pid, uid and ppid and reseeds on every call). The block is per thread; the program never
  // forks without exec, so no two processes share one.
  constexpr size_t k_block = 4096;
  thread_local std::array<unsigned char, k_block> pool;
  thread_local size_t used = k_block;
  if (used + 16 > k_block) {
    size_t filled = 0;
    while (filled < k_block) {
      ssize_t n = ::getrandom(pool.data() + filled, k_block - filled, 0);
      if (n > 0) {
        filled += static_cast<size_t>(n);
      } else if (errno != EINTR) {
        std::random_device device;  // /dev/urandom where getrandom is missing
        for (; filled < k_block; ++filled) {
          pool[filled] = static_cast<unsigned char>(device());
        }
      }
    }
    used = 0;
  }
  unsigned char b[16];
  std::memcpy(b, pool.data() + used, 16);
  std::memset(pool.data() + used, 0, 16);  // never handed out twice
  used += 16;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char k_hex[] = "0123456789abcdef";
  char text[36];
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text[at++] = '-';
    }
    text[at++] = k_hex[b[i] >> 4];
    text[at++] = k_hex[b[i] & 15];
  }
  return std::string(text, sizeof text);
}

std::string new_stix_id(std::string_view type) {
  std::string id;
  id.reserve(type.size() + 38);
  id += type;
  id += "--";
  id += new_uuid_v4();
  return id;
}

std::string stix_timestamp(Timestamp t) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(t);
  auto day = floor<days>(ms);
  date::year_month_day ymd{day};
  date::hh_mm_ss<milliseconds> tod{ms - day};
  // Written by hand: this runs several times for each object of a TAXII answer.
  char text[24];
  auto put = [&text](size_t at, unsigned value, size_t digits) {
    for (size_t i = digits; i > 0; --i) {
      text[at + i - 1] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), tod.hours().count(), tod.minutes().count(),
                       tod.seconds().count(), tod.subseconds().count());
  }
  put(0, static_cast<unsigned>(year), 4);
  text[4] = '-';
  put(5, static_cast<unsigned>(ymd.month()), 2);
  text[7] = '-';
  put(8, static_cast<unsigned>(ymd.day()), 2);
  text[10] = 'T';
  put(11, static_cast<unsigned>(tod.hours().count()), 2);
  text[13] = ':';
  put(14, static_cast<unsigned>(tod.minutes().count()), 2);
  text[16] = ':';
  put(17, static_cast<unsigned>(tod.seconds().count()), 2);
  text[19] = '.';
  put(20, static_cast<unsigned>(tod.subseconds().count()), 3);
  text[23] = 'Z';
  return std::string(text, sizeof text);
}

}  // namespace vt::stix
