#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::viewer {

// The unknown keys of one object, to find one given twice: the keys in one buffer and a small
// open-addressing table over them, so that an object of a million keys stays linear (no
// allocation per key, no chains, 8 bytes a slot).
class KeySet {
 public:
  // False when the key was there already.
  bool insert(std::string_view key) {
    if ((m_keys.size() + 1) * 4 > m_slots.size() * 3) {
      grow();
    }
    const uint32_t h = hash(key);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.entry == 0) {
        m_keys.push_back({m_bytes.size(), key.size()});
        m_bytes += key;
        slot = {h, static_cast<uint32_t>(m_keys.size())};
        return true;
      }
      if (slot.hash == h && key_at(slot.entry) == key) {
        return false;
      }
    }
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = 0;  // 1-based index into m_keys; 0 is a free slot
  };
  std::string_view key_at(uint32_t entry) const {
    const auto& [offset, length] = m_keys[entry - 1];
    return std::string_view(m_bytes).substr(offset, length);
  }
  static uint32_t hash(std::string_view key) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : key) {
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  void grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry == 0) {
        continue;
      }
      size_t i = slot.hash & mask;
      while (m_slots[i].entry != 0) {
        i = (i + 1) & mask;
      }
      m_slots[i] = slot;
    }
  }
  std::vector<Slot> m_slots;
  std::vector<std::pair<size_t, size_t>> m_keys;
  std::string m_bytes;
};

}  // namespace vt::viewer
