// The users of the system: who this process acts as, and what a user is called.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qlx {

/// The id of the superuser, root.
inline constexpr std::uint32_t kRootUserId = 0;

/// The id of the user that this process acts as (its effective user).
std::uint32_t effective_user_id();

/// The name that the user database gives the user `id`; nothing when it has none.
std::optional<std::string> user_name(std::uint32_t id);

}  // namespace qlx
