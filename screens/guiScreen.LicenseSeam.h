#pragma once
// The account seam over the real account module manager. The screens' requests become the
// manager's GUI requests; its status reports and the requests' answers reach the screens on the
// Qt main thread (the UI thread), whichever thread the manager reported them on.
//
// The seam binds to the process-wide manager (the first one that has a gateway client: the one
// the facade TvqLicenseClient creates); without one it stays offline and every request ends
// aborted.
#include <memory>

#include "guiScreen.Account.h"

namespace vq {

// Makes every account screen created from now on use CreateLicenseAccountSeam. Call once at
// program start, on the UI thread.
void InstallLicenseAccountSeam();

// A seam with an account handler component of its own. Use and destroy it on the UI thread.
std::unique_ptr<IAccountSeam> CreateLicenseAccountSeam();

}  // namespace vq
