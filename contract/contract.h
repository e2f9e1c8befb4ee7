// The contract messages exchanged with the JavaScript layer, and the short
// names the rest of the code uses for them.
//
// Every message crosses the JavaScript boundary serialized. Incoming bytes are
// parsed with ParseContract(), which refuses bytes that do not parse instead
// of keeping a half-parsed message, and allows deep trees.
#ifndef BOX_CONTRACT_CONTRACT_H_
#define BOX_CONTRACT_CONTRACT_H_

#include <cstddef>
#include <string>

#include "contract/common.pb.h"
#include "contract/guard.pb.h"
#include "contract/request.pb.h"
#include "contract/response.pb.h"
#include "contract/statechange.pb.h"
#include "contract/tree_mode.pb.h"

namespace velmo {

namespace contract = ::com::verevuruz::hub::contract;

using Attribute = contract::Attribute;
using BoundingBox = contract::BoundingBox;
using StateChange = contract::StateChange;
using StateChange_Tree = contract::StateChange_Tree;
using StateChange_Tree_Component = contract::StateChange_Tree_Component;
using Request = contract::Request;
using Request_Selector = contract::Request_Selector;
using Request_SelectorToken = contract::Request_SelectorToken;
using Request_SelectorTokenAttribute = contract::Request_SelectorTokenAttribute;
using Request_Finder = contract::Request_Finder;
using Request_Find = contract::Request_Find;
using Response = contract::Response;

// The deepest component tree the driver accepts, in levels (root = 1). Deeper
// trees are refused with kTreeTooDeepMessage by parsing and by every
// traversal that has to recurse. Real accessibility trees stay far below it.
inline constexpr int kMaxTreeDepth = 1000;

// Protobuf nests a tree level as two messages (Tree, then Component), plus a
// few for the envelope around the tree.
inline constexpr int kParseRecursionLimit = 2 * kMaxTreeDepth + 16;

inline constexpr char kTreeTooDeepMessage[] =
    "Tree is deeper than the supported 1000 levels";

// Parses `size` bytes at `data` into `message`, with the nesting limit above.
// Returns false when the bytes are not a complete, valid message (truncated,
// malformed, invalid UTF-8 in a string field, too deep); `message` is then
// cleared. An empty buffer is a valid message with every field at its default.
// REQUIRES: data != nullptr || size == 0.
bool ParseContract(const void* data, size_t size,
                   google::protobuf::MessageLite* message);

}  // namespace velmo

#endif  // BOX_CONTRACT_CONTRACT_H_
