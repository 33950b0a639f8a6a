#include "ui/adm_access.h"

#include <exception>

namespace velum {

namespace {
std::exception_ptr kept;
}

void keep_failure(ADMDialogRef dialog) noexcept {
    if (!kept) kept = std::current_exception();
    if (dialog)
        if (const ADMDialogSuite5* ds = adm_dialog()) ds->EndModal(dialog, -1, 1);
}

bool failure_kept() noexcept { return static_cast<bool>(kept); }

void raise_kept_failure() {
    if (!kept) return;
    std::exception_ptr e = kept;
    kept = nullptr;
    std::rethrow_exception(e);
}

}  // namespace velum
