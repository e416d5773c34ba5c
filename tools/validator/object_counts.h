// GDI and USER objects of this process, for the life-cycle test's leak checks.
#pragma once

#include <string>

namespace validator {

// GDI objects by the best real count this system offers; -1 when none moves when objects
// are created. gdiCountMethod() names the count used.
long gdiObjectCount();
const char* gdiCountMethod();
std::string gdiObjectKinds();  // "12 bitmap 3 dc ..." where the count can tell kinds apart
long userObjectCount();        // -1 when the system's count does not move

}  // namespace validator
