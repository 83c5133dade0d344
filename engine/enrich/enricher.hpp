#pragma once

// The provider interface of the outside reputation services and the record they answer with.

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt::enrich {

// What one lookup found. Every field is optional; each provider fills only its own.
struct EnrichResult {
  std::optional<int32_t> vt_score;
  std::optional<int32_t> vt_hits;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<uint64_t> urlhaus_url_count;
  std::optional<std::string> urlhaus_status;
  std::optional<std::string> urlhaus_first_seen;
  std::optional<std::string> urlhaus_last_seen;
  std::optional<std::string> urlhaus_signature;
  std::optional<std::vector<std::string>> urlhaus_tags;
  std::optional<std::string> urlhaus_reference;
  std::optional<std::string> urlhaus_download;

  bool operator==(const EnrichResult&) const = default;
};

// Why a lookup gave nothing. `skipped` carries no text: the provider made no lookup, or the
// answer counts as none.
struct EnrichError {
  enum class Kind { skipped, http, status, json, other };
  Kind kind = Kind::skipped;
  std::string text{};

  static EnrichError skipped() { return {Kind::skipped, {}}; }
  static EnrichError http(std::string t) { return {Kind::http, std::move(t)}; }
  static EnrichError status(std::string t) { return {Kind::status, std::move(t)}; }
  static EnrichError json(std::string t) { return {Kind::json, std::move(t)}; }
  static EnrichError other(std::string t) { return {Kind::other, std::move(t)}; }

  bool operator==(const EnrichError&) const = default;
};

// "skipped", "http error: {}", "bad http status: {}", "json decode error: {}", "other error: {}".
std::string fmt_enrich_error(const EnrichError& e);

using EnrichOutcome = std::variant<EnrichResult, EnrichError>;

// How deep the services' answers may nest arrays and objects, as common JSON readers allow;
// real answers stay below ten levels.
inline constexpr size_t k_answer_max_depth = 128;

// One lookup under way; get() waits for its outcome.
using EnrichLookup = std::future<EnrichOutcome>;

// An already finished lookup (no request was needed).
EnrichLookup finished_lookup(EnrichOutcome outcome);

// An outside lookup provider. `lookup` returns at once; the provider must outlive the lookup.
class Enricher {
 public:
  virtual ~Enricher() = default;
  virtual EnrichLookup lookup(const std::string& ioc, const std::string& ioc_type) = 0;
  virtual std::string_view name() const = 0;
};

// Sets `first_seen` to `urlhaus_first_seen` when it is empty or greater byte by byte (the raw
// texts are compared, whatever form each service writes its dates in).
void keep_earlier_date(EnrichResult& record);

}  // namespace vt::enrich
