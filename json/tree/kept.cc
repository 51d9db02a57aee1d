// The opening of what a read kept as text (json/tree/kept.h).

#include "json/tree/kept.h"

#include <cstddef>
#include <string_view>

#include "json/json.h"
#include "json/tree/access.h"
#include "json/tree/member_text.h"

namespace json::internal {

Value ValueOfText(TextKind kind, std::string_view text) {
  switch (kind) {
    case TextKind::Null: return Value();
    case TextKind::False: return Value::Boolean(false);
    case TextKind::True: return Value::Boolean(true);
    case TextKind::Number: return Value::NumberText(text);
    case TextKind::String: {
      const std::string_view content = QuotedContent(text);
      // The view leaves out the \" at both ends: of the six bytes \"ab\" it holds the two of ab.
      return Access::Make(Access::Tag::ReadString, content.size(), content.data());
    }
    case TextKind::Array:
    case TextKind::Object: break;
  }
  return Access::Make(Access::Tag::CanonicalText, text.size(), text.data());
}

Value KeepIn(const Value& v, bool object, Arena& arena) {
  if (Access::TagOf(v) != Access::Tag::CanonicalText) return v;
  auto* node = static_cast<Kept*>(arena.Allocate(sizeof(Kept)));
  *node = Kept{Access::PtrOf(v), Access::SizeOf(v), &arena, Value(), false, object};
  // The tag stays the same but the pointer now leads to the Kept, so a result passed in again
  // would have its node taken for text.
  return Access::Make(Access::Tag::CanonicalText, Access::SizeOf(v), node);
}

Member MemberOf(const MemberText& m, Arena& arena) {
  if (m.in_tree()) return m.member();
  // For \"ab\":7 the key size is 2 and the value starts at 2 + 4 + 1 = 7, leaving the one byte 7.
  const std::size_t value_at = QuotedValueAt(m.key_size());
  const Value v = ValueOfText(m.kind(), std::string_view(m.text + value_at, m.size - value_at));
  return Member{m.key(), KeepIn(v, m.kind() == TextKind::Object, arena)};
}

void Open(Kept& kept, bool members) {
  Arena& arena = *kept.arena;
  if (members) {
    // Sorted, each key once, when they were kept: each becomes a member.
    const auto* texts = static_cast<const MemberText*>(kept.data);
    Member* out = static_cast<Member*>(arena.Allocate(kept.size * sizeof(Member)));
    // Opens one level only: a member that is itself a container gets its own Kept and stays text.
    for (std::size_t i = 0; i < kept.size; ++i) out[i] = MemberOf(texts[i], arena);
    kept.tree = Access::Make(Access::Tag::Object, kept.size, out);
  } else {
    kept.tree = ReadCanonicalText(std::string_view(static_cast<const char*>(kept.data), kept.size), arena);
  }
  // Set after the tree is stored, so an exception while building it leaves the value still kept as
  // text.
  kept.opened = true;
}

}  // namespace json::internal
