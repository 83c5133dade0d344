#pragma once

namespace vt::viewer {

// One visitor out of several lambdas, for std::visit over intents and worker messages.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace vt::viewer
