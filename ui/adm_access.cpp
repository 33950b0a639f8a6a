// Items of the table as the dialog manager creates them, and the failure kept
// across the host's modal loop.
#include "ui/adm_access.h"

#include <exception>

namespace velum {

const char* adm_item_type(ItemKind kind) {
    switch (kind) {
        case ItemKind::PushButton: return kADMTextPushButtonType;
        case ItemKind::CheckBox: return kADMTextCheckBoxType;
        case ItemKind::Popup: return kADMTextEditPopupType;
        case ItemKind::NumberField: return kADMTextEditType;
        case ItemKind::Picture: return kADMPictureStaticType;
        case ItemKind::Label:
        case ItemKind::ZoomLabel: break;
    }
    return kADMTextStaticType;
}

ADMItemRef create_table_item(const ADMDialogSuite5& ds, ADMDialogRef dialog, const DialogItem& item,
                             const DialogLayout& layout) {
    const ItemRect r = item_rect(item, layout);
    const ADMRect bounds{r.left, r.top, r.right, r.bottom};
    return ds.CreateItem(dialog, item.id, adm_item_type(item.kind), &bounds, nullptr, nullptr, 0);
}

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
