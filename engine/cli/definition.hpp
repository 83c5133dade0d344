#pragma once

#include "engine/cli/cli.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vt::cli {

// Value kinds of arguments. Numbers are decimal; a flag takes no value; a list accumulates.
enum class Kind { text, path, usize, u64, i64, u8, flag, text_list };

// yes: the command line must give it; no: a default fills it; optional: absent when not given.
enum class Required { yes, no, optional };

// A converted argument value (file paths stay text until they are assigned).
using Value = std::variant<std::string, std::uint64_t, std::int64_t, bool, std::vector<std::string>>;

// One option or positional argument, as the parser, the help pages and the tests see it.
struct ArgDef {
  std::string id;          // field identifier, e.g. "item_url"
  std::string long_name;   // "item-url"; empty for a positional argument
  std::string value_name;  // "ITEM_URL"; empty for a flag
  Kind kind = Kind::text;
  Required required = Required::no;
  std::optional<std::string> default_text;
  std::string help_text;
  std::optional<std::string> env_name;  // variable that fills the argument when it is absent
  std::function<void(Cli&, const Value&)> assign;

  bool positional() const { return long_name.empty(); }
  bool takes_value() const { return kind != Kind::flag; }

  // A default written as its typed constant; its text is what the help shows and what the
  // parser reads when the argument is absent.
  template <typename T>
  ArgDef def(const T& value) && {
    if constexpr (std::is_same_v<T, bool>) {
      default_text = value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
      default_text = std::to_string(value);
    } else {
      default_text = std::string(value);
    }
    required = Required::no;
    return std::move(*this);
  }
  ArgDef help(std::string text) && {
    help_text = std::move(text);
    return std::move(*this);
  }
  ArgDef env(std::string variable) && {
    env_name = std::move(variable);
    return std::move(*this);
  }
};

struct SubcommandDef {
  std::string name;
  std::string about;
  std::vector<ArgDef> args;  // options and positionals, in the order of the help page
  std::size_t index = 0;     // alternative of Commands that this subcommand builds
  std::function<Commands()> make;
};

// The whole command line: program identity, global options and subcommands.
struct CliCommand {
  std::string name;
  std::string version;
  std::string about;
  std::vector<ArgDef> globals;
  std::vector<SubcommandDef> subcommands;
};

// The definition, built once per process (defaults get their text form here).
const CliCommand& cli_command();

// Builds the program's definition: identity, --db, the subcommands, then the other globals.
CliCommand build_cli_command();

// Adds the 35 subcommands in declaration order.
CliCommand& define_subcommands(CliCommand& cmd);

// Builds the Commands value of a subcommand from its matched values (one per argument, in
// definition order; nothing for an absent optional argument). Fails when a required value is
// missing, which the parser already prevents.
Result<Commands> commands_from_matches(const SubcommandDef& sub,
                                       const std::vector<std::optional<Value>>& matches);

// ---- table helpers ----

template <typename F>
constexpr bool kind_fits(Kind k) {
  using T = std::remove_cvref_t<F>;
  switch (k) {
    case Kind::text:
      return std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;
    case Kind::path:
      return std::is_same_v<T, std::filesystem::path>;
    case Kind::usize:
      return std::is_same_v<T, std::size_t>;
    case Kind::u64:
      return std::is_same_v<T, std::uint64_t>;
    case Kind::i64:
      return std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::optional<std::int64_t>>;
    case Kind::u8:
      return std::is_same_v<T, std::uint8_t>;
    case Kind::flag:
      return std::is_same_v<T, bool>;
    case Kind::text_list:
      return std::is_same_v<T, std::vector<std::string>>;
  }
  return false;
}

template <typename F>
void assign_field(F& field, const Value& v) {
  if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, std::optional<std::string>>) {
    field = std::get<std::string>(v);
  } else if constexpr (std::is_same_v<F, std::filesystem::path>) {
    field = std::filesystem::path(std::get<std::string>(v));
  } else if constexpr (std::is_same_v<F, std::uint8_t>) {
    field = static_cast<std::uint8_t>(std::get<std::uint64_t>(v));
  } else if constexpr (std::is_same_v<F, std::uint64_t>) {
    field = std::get<std::uint64_t>(v);
  } else if constexpr (std::is_same_v<F, std::int64_t> || std::is_same_v<F, std::optional<std::int64_t>>) {
    field = std::get<std::int64_t>(v);
  } else if constexpr (std::is_same_v<F, bool>) {
    field = std::get<bool>(v);
  } else {
    static_assert(std::is_same_v<F, std::vector<std::string>>);
    field = std::get<std::vector<std::string>>(v);
  }
}

template <typename T, typename V, std::size_t I = 0>
constexpr std::size_t alternative_index() {
  static_assert(I < std::variant_size_v<V>, "type is not an alternative");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) {
    return I;
  } else {
    return alternative_index<T, V, I + 1>();
  }
}

// A field of a subcommand record: `field(&AddTag::item_url)`, or of a record inside it:
// `field(&TaxiiServe::args, &TaxiiServeArgs::bind)`.
template <typename S, typename F>
auto field(F S::*member) {
  return [member](Cli& cli) -> F& { return std::get<S>(cli.command).*member; };
}
template <typename S, typename R, typename F>
auto field(R S::*record, F R::*member) {
  return [record, member](Cli& cli) -> F& { return (std::get<S>(cli.command).*record).*member; };
}
// A field of the Cli record itself (the global options).
template <typename F>
auto global_field(F Cli::*member) {
  return [member](Cli& cli) -> F& { return cli.*member; };
}

std::string id_from_long(std::string_view long_name);          // "item-url" -> "item_url"
std::string value_name_from_long(std::string_view long_name);  // "item-url" -> "ITEM_URL"
std::string id_from_value_name(std::string_view value_name);   // "ITEM_ID" -> "item_id"

template <Kind K, typename Access>
ArgDef make_arg(std::string long_name, std::string value_name, Access access) {
  using F = std::remove_cvref_t<decltype(access(std::declval<Cli&>()))>;
  static_assert(kind_fits<F>(K), "argument kind does not fit its field");
  ArgDef a;
  a.id = long_name.empty() ? id_from_value_name(value_name) : id_from_long(long_name);
  a.long_name = std::move(long_name);
  a.value_name = std::move(value_name);
  a.kind = K;
  a.assign = [access](Cli& cli, const Value& v) { assign_field(access(cli), v); };
  constexpr bool is_optional =
      std::is_same_v<F, std::optional<std::string>> || std::is_same_v<F, std::optional<std::int64_t>>;
  // A plain field without a default must be given; an optional one may be absent.
  a.required = is_optional || K == Kind::text_list ? Required::optional : Required::yes;
  if constexpr (K == Kind::flag) {
    a.default_text = "false";
    a.required = Required::no;
  }
  return a;
}

// `--long-name <LONG_NAME>` option.
template <Kind K, typename Access>
ArgDef opt(std::string long_name, Access access) {
  std::string value_name = K == Kind::flag ? std::string() : value_name_from_long(long_name);
  return make_arg<K>(std::move(long_name), std::move(value_name), access);
}
// `--long-name` flag.
template <typename Access>
ArgDef flag(std::string long_name, Access access) {
  return make_arg<Kind::flag>(std::move(long_name), std::string(), access);
}
// Positional argument shown as <VALUE_NAME>.
template <Kind K, typename Access>
ArgDef pos(std::string value_name, Access access) {
  return make_arg<K>(std::string(), std::move(value_name), access);
}

// A subcommand that builds the Commands alternative S.
template <typename S>
SubcommandDef subcommand(std::string name, std::string about, std::vector<ArgDef> args) {
  SubcommandDef sub;
  sub.name = std::move(name);
  sub.about = std::move(about);
  sub.args = std::move(args);
  sub.index = alternative_index<S, Commands>();
  sub.make = [] { return Commands(std::in_place_type<S>); };
  return sub;
}

}  // namespace vt::cli
