// Named binary resources shipped with the addon (reference images, default
// configurations).
//
// A resource is a file in the resources folder: the folder named by the
// environment variable BOX_RESOURCE_DIR when set, else the one given to
// SetResourceDirectory() (the addon passes the folder it ships its resources
// in), else "resources" under the working directory. A name is a relative path
// below that folder; names that would leave it ("..", absolute paths) are
// refused.
//
// Thread safety: SetResourceDirectory() is meant for start-up; loading may
// happen on any thread.
#ifndef BOX_CORE_COMMON_RESOURCES_H_
#define BOX_CORE_COMMON_RESOURCES_H_

#include <string>

namespace velmo {

void SetResourceDirectory(const std::string& directory);
std::string GetResourceDirectory();

// Loads resource `name` into `bytes`. Returns false (logged, `bytes` left
// empty) when it is missing, unreadable or its name is refused.
bool LoadBinaryResource(const std::string& name, std::string& bytes);

}  // namespace velmo

#endif  // BOX_CORE_COMMON_RESOURCES_H_
