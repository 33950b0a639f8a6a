// The function tables of the dialog manager's suites, as the plug-in acquires
// them: thin calls into the objects of dialog_manager.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "host/dialog_manager.h"
#include "host/suite_registry.h"

namespace velum::host {
namespace {

DialogManager& dm() { return dialog_manager(); }

void copy_text(const std::string& s, char* out, int32 maxLength) {
    if (!out || maxLength <= 0) return;
    size_t n = std::min(s.size(), static_cast<size_t>(maxLength - 1));
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

// ---- dialog ----

int32 VELUM_HOSTCALL dlg_modal(SPPluginRef plugin, const char* name, int32 id, int32 style,
                               ADMDialogInitProc init, ADMUserData data, int32 options) {
    return dm().modal(plugin, name, id, style, init, data, options);
}
void VELUM_HOSTCALL dlg_end_modal(ADMDialogRef r, int32 result, ADMBoolean cancelling) {
    if (Dialog* d = dialog_of(r)) {
        d->ended = true;
        d->modalResult = result;
        d->cancelling = cancelling != 0;
    }
}
void VELUM_HOSTCALL dlg_size(ADMDialogRef r, int32 w, int32 h) {
    if (Dialog* d = dialog_of(r)) {
        d->width = w;
        d->height = h;
        if (d->canvas.width != 0) d->canvas.reset(w, h, kDialogFace);
    }
}
void VELUM_HOSTCALL dlg_move(ADMDialogRef r, int32 h, int32 v) {
    if (Dialog* d = dialog_of(r)) {
        d->x = h;
        d->y = v;
    }
}
void VELUM_HOSTCALL dlg_set_text(ADMDialogRef r, const char* text) {
    if (Dialog* d = dialog_of(r)) d->title = text ? text : "";
}
ADMUserData VELUM_HOSTCALL dlg_user_data(ADMDialogRef r) {
    Dialog* d = dialog_of(r);
    return d ? d->userData : nullptr;
}
ADMItemRef VELUM_HOSTCALL dlg_create_item(ADMDialogRef r, int32 id, const char* type,
                                          const ADMRect* bounds, ADMItemInitProc init,
                                          ADMUserData data, int32) {
    Dialog* d = dialog_of(r);
    if (!d || !type || !bounds) return nullptr;
    static const char* const kinds[] = {kADMTextPushButtonType, kADMTextCheckBoxType, kADMTextStaticType,
                                        kADMTextEditType, kADMTextEditPopupType, kADMPictureStaticType};
    bool known = false;
    for (const char* k : kinds) known = known || std::strcmp(k, type) == 0;
    if (!known) return nullptr;
    auto item = std::make_unique<Item>();
    item->dialog = d;
    item->id = id;
    item->kind = type;
    item->bounds = *bounds;
    item->userData = data;
    if (item->is(kADMTextEditPopupType)) {
        item->list = std::make_unique<List>();
        item->list->item = item.get();
    }
    Item* raw = item.get();
    d->items.push_back(std::move(item));
    if (init) init(ref_of(raw));
    return ref_of(raw);
}
ADMItemRef VELUM_HOSTCALL dlg_get_item(ADMDialogRef r, int32 id) {
    Dialog* d = dialog_of(r);
    return d ? ref_of(d->item(id)) : nullptr;
}
void VELUM_HOSTCALL dlg_set_default(ADMDialogRef r, int32 id) {
    if (Dialog* d = dialog_of(r)) {
        // the old and the new default button change their look
        if (Item* old = d->item(d->defaultItemID)) old->dirty = true;
        d->defaultItemID = id;
        if (Item* now = d->item(id)) now->dirty = true;
    }
}
int32 VELUM_HOSTCALL dlg_get_default(ADMDialogRef r) {
    Dialog* d = dialog_of(r);
    return d ? d->defaultItemID : 0;
}
void VELUM_HOSTCALL dlg_set_cancel(ADMDialogRef r, int32 id) {
    if (Dialog* d = dialog_of(r)) d->cancelItemID = id;
}
int32 VELUM_HOSTCALL dlg_get_cancel(ADMDialogRef r) {
    Dialog* d = dialog_of(r);
    return d ? d->cancelItemID : 0;
}

const ADMDialogSuite5 kDialogSuite = {
    dlg_modal,      dlg_end_modal,  dlg_size,       dlg_move,        dlg_set_text,   dlg_user_data,
    dlg_create_item, dlg_get_item,  dlg_set_default, dlg_get_default, dlg_set_cancel, dlg_get_cancel,
};

// ---- item ----

ADMDialogRef VELUM_HOSTCALL item_dialog(ADMItemRef r) {
    Item* i = item_of(r);
    return i ? ref_of(i->dialog) : nullptr;
}
int32 VELUM_HOSTCALL item_id(ADMItemRef r) {
    Item* i = item_of(r);
    return i ? i->id : 0;
}
void VELUM_HOSTCALL item_bounds(ADMItemRef r, ADMRect* out) {
    Item* i = item_of(r);
    if (i && out) *out = i->bounds;
}
void VELUM_HOSTCALL item_set_text(ADMItemRef r, const char* text) {
    if (Item* i = item_of(r)) {
        i->text = text ? text : "";
        i->dirty = true;
    }
}
void VELUM_HOSTCALL item_get_text(ADMItemRef r, char* out, int32 max) {
    Item* i = item_of(r);
    copy_text(i ? i->shown_text() : std::string(), out, max);
}
void VELUM_HOSTCALL item_set_notify(ADMItemRef r, ADMItemNotifyProc p) {
    if (Item* i = item_of(r)) i->notifyProc = p;
}
void VELUM_HOSTCALL item_default_notify(ADMItemRef r, ADMNotifierRef) {
    if (Item* i = item_of(r)) dm().default_notify(*i);
}
void VELUM_HOSTCALL item_set_draw(ADMItemRef r, ADMItemDrawProc p) {
    if (Item* i = item_of(r)) {
        i->drawProc = p;
        i->dirty = true;
    }
}
void VELUM_HOSTCALL item_default_draw(ADMItemRef r, ADMDrawerRef dr) {
    Item* i = item_of(r);
    if (i && dr) dm().default_draw(*i, dr);
}
void VELUM_HOSTCALL item_set_track(ADMItemRef r, ADMItemTrackProc p) {
    if (Item* i = item_of(r)) i->trackProc = p;
}
ADMBoolean VELUM_HOSTCALL item_default_track(ADMItemRef r, ADMTrackerRef t) {
    Item* i = item_of(r);
    Tracker* tr = tracker_of(t);
    if (!i || !tr) return 0;
    return dm().default_track(*i, tr->action, tr->point, tr->modifiers) ? 1 : 0;
}
void VELUM_HOSTCALL item_set_mask(ADMItemRef r, ADMActionMask m) {
    if (Item* i = item_of(r)) i->mask = m;
}
ADMActionMask VELUM_HOSTCALL item_get_mask(ADMItemRef r) {
    Item* i = item_of(r);
    return i ? i->mask : 0;
}
void VELUM_HOSTCALL item_set_cursor(ADMItemRef r, SPPluginRef, int32 id) {
    if (Item* i = item_of(r)) i->cursorID = id;
}
void VELUM_HOSTCALL item_set_justify(ADMItemRef r, int32 j) {
    if (Item* i = item_of(r)) {
        i->justify = j;
        i->dirty = true;
    }
}
void VELUM_HOSTCALL item_set_units(ADMItemRef r, int32 u) {
    if (Item* i = item_of(r)) i->units = u;
}
void VELUM_HOSTCALL item_set_float(ADMItemRef r, float v) {
    if (Item* i = item_of(r)) {
        i->numeric = true;
        i->set_value(v);
        i->dirty = true;
    }
}
float VELUM_HOSTCALL item_get_float(ADMItemRef r) {
    Item* i = item_of(r);
    return i ? static_cast<float>(i->value) : 0.0f;
}
void VELUM_HOSTCALL item_set_int(ADMItemRef r, int32 v) {
    if (Item* i = item_of(r)) {
        i->numeric = true;
        i->integer = true;
        i->set_value(v);
        i->dirty = true;
    }
}
int32 VELUM_HOSTCALL item_get_int(ADMItemRef r) {
    Item* i = item_of(r);
    return i ? static_cast<int32>(std::lround(i->value)) : 0;
}
void VELUM_HOSTCALL item_set_bool(ADMItemRef r, ADMBoolean v) {
    if (Item* i = item_of(r)) {
        i->checked = v != 0;
        i->dirty = true;
    }
}
ADMBoolean VELUM_HOSTCALL item_get_bool(ADMItemRef r) {
    Item* i = item_of(r);
    return i && i->checked ? 1 : 0;
}
void set_limit(Item* i, double v, bool isMin, bool isInt) {
    if (!i) return;
    i->numeric = true;
    i->integer = i->integer || isInt;
    (isMin ? i->minValue : i->maxValue) = v;
    i->set_value(i->value);
    i->dirty = true;
}
void VELUM_HOSTCALL item_min_float(ADMItemRef r, float v) { set_limit(item_of(r), v, true, false); }
void VELUM_HOSTCALL item_max_float(ADMItemRef r, float v) { set_limit(item_of(r), v, false, false); }
void VELUM_HOSTCALL item_min_int(ADMItemRef r, int32 v) { set_limit(item_of(r), v, true, true); }
void VELUM_HOSTCALL item_max_int(ADMItemRef r, int32 v) { set_limit(item_of(r), v, false, true); }
void VELUM_HOSTCALL item_precision(ADMItemRef r, int32 p) {
    if (Item* i = item_of(r)) {
        i->numeric = true;
        i->precision = p;
        i->dirty = true;
    }
}
ADMListRef VELUM_HOSTCALL item_list(ADMItemRef r) {
    Item* i = item_of(r);
    return i && i->list ? ref_of(i->list.get()) : nullptr;
}
void VELUM_HOSTCALL item_update(ADMItemRef r) {
    if (Item* i = item_of(r)) {
        ++i->updates;
        dm().paint(*i);
    }
}
void VELUM_HOSTCALL item_invalidate(ADMItemRef r) {
    if (Item* i = item_of(r)) {
        ++i->invalidations;
        i->dirty = true;
    }
}

const ADMItemSuite4 kItemSuite = {
    item_dialog,     item_id,          item_bounds,    item_set_text,   item_get_text,
    item_set_notify, item_default_notify, item_set_draw, item_default_draw, item_set_track,
    item_default_track, item_set_mask, item_get_mask,  item_set_cursor, item_set_justify,
    item_set_units,  item_set_float,   item_get_float, item_set_int,    item_get_int,
    item_set_bool,   item_get_bool,    item_min_float, item_max_float,  item_min_int,
    item_max_int,    item_precision,   item_list,      item_update,     item_invalidate,
};

// ---- list and entry ----

void mark(List* l) {
    if (l && l->item) l->item->dirty = true;
}

ADMEntryRef VELUM_HOSTCALL list_insert(ADMListRef r, int32 index) {
    List* l = list_of(r);
    if (!l) return nullptr;
    auto e = std::make_unique<Entry>();
    e->list = l;
    Entry* raw = e.get();
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), l->entries.size());
    l->entries.insert(l->entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
    mark(l);
    return ref_of(raw);
}
void VELUM_HOSTCALL list_remove(ADMListRef r, int32 index) {
    List* l = list_of(r);
    if (!l || index < 0 || static_cast<size_t>(index) >= l->entries.size()) return;
    l->entries.erase(l->entries.begin() + index);
    mark(l);
}
int32 VELUM_HOSTCALL list_count(ADMListRef r) {
    List* l = list_of(r);
    return l ? static_cast<int32>(l->entries.size()) : 0;
}
ADMEntryRef VELUM_HOSTCALL list_index(ADMListRef r, int32 index) {
    List* l = list_of(r);
    if (!l || index < 0 || static_cast<size_t>(index) >= l->entries.size()) return nullptr;
    return ref_of(l->entries[static_cast<size_t>(index)].get());
}
ADMEntryRef VELUM_HOSTCALL list_get(ADMListRef r, int32 id) {
    List* l = list_of(r);
    if (!l) return nullptr;
    for (auto& e : l->entries)
        if (e->id == id) return ref_of(e.get());
    return nullptr;
}
ADMEntryRef VELUM_HOSTCALL list_find(ADMListRef r, const char* text) {
    List* l = list_of(r);
    if (!l || !text) return nullptr;
    for (auto& e : l->entries)
        if (e->text == text) return ref_of(e.get());
    return nullptr;
}
void select_entry(Entry* e, bool on) {
    if (!e) return;
    if (on)
        for (auto& other : e->list->entries) other->selected = false;
    e->selected = on;
    mark(e->list);
}
void VELUM_HOSTCALL list_select_text(ADMListRef r, const char* text) {
    select_entry(entry_of(list_find(r, text)), true);
}
ADMEntryRef VELUM_HOSTCALL list_active(ADMListRef r) {
    List* l = list_of(r);
    return l ? ref_of(l->active()) : nullptr;
}

const ADMListSuite3 kListSuite = {
    list_insert, list_remove, list_count, list_index, list_get, list_find, list_select_text, list_active,
};

void VELUM_HOSTCALL entry_set_text(ADMEntryRef r, const char* text) {
    if (Entry* e = entry_of(r)) {
        e->text = text ? text : "";
        mark(e->list);
    }
}
void VELUM_HOSTCALL entry_get_text(ADMEntryRef r, char* out, int32 max) {
    Entry* e = entry_of(r);
    copy_text(e ? e->text : std::string(), out, max);
}
void VELUM_HOSTCALL entry_set_id(ADMEntryRef r, int32 id) {
    if (Entry* e = entry_of(r)) e->id = id;
}
int32 VELUM_HOSTCALL entry_get_id(ADMEntryRef r) {
    Entry* e = entry_of(r);
    return e ? e->id : 0;
}
int32 VELUM_HOSTCALL entry_index(ADMEntryRef r) {
    Entry* e = entry_of(r);
    return e ? e->list->index_of(e) : -1;
}
ADMListRef VELUM_HOSTCALL entry_list(ADMEntryRef r) {
    Entry* e = entry_of(r);
    return e ? ref_of(e->list) : nullptr;
}
void VELUM_HOSTCALL entry_select(ADMEntryRef r, ADMBoolean on) { select_entry(entry_of(r), on != 0); }
ADMBoolean VELUM_HOSTCALL entry_selected(ADMEntryRef r) {
    Entry* e = entry_of(r);
    return e && e->selected ? 1 : 0;
}

const ADMEntrySuite2 kEntrySuite = {
    entry_set_text, entry_get_text, entry_set_id, entry_get_id,
    entry_index,    entry_list,     entry_select, entry_selected,
};

// ---- tracker ----

ADMAction VELUM_HOSTCALL tr_action(ADMTrackerRef r) {
    Tracker* t = tracker_of(r);
    return t ? t->action : 0;
}
void VELUM_HOSTCALL tr_point(ADMTrackerRef r, ADMPoint* out) {
    Tracker* t = tracker_of(r);
    if (t && out) *out = t->point;
}
ADMBoolean VELUM_HOSTCALL tr_test(ADMTrackerRef r, ADMModifiers m) {
    Tracker* t = tracker_of(r);
    return t && m != 0 && (t->modifiers & m) == m ? 1 : 0;
}
ADMModifiers VELUM_HOSTCALL tr_mods(ADMTrackerRef r) {
    Tracker* t = tracker_of(r);
    return t ? t->modifiers : 0;
}

const ADMTrackerSuite1 kTrackerSuite = {tr_action, tr_point, tr_test, tr_mods};

// ---- drawer ----

void VELUM_HOSTCALL dr_bounds(ADMDrawerRef r, ADMRect* out) {
    Drawer* d = drawer_of(r);
    if (!d || !out) return;
    const ADMRect& b = d->item->bounds;
    *out = ADMRect{0, 0, b.right - b.left, b.bottom - b.top};
}
void VELUM_HOSTCALL dr_color(ADMDrawerRef r, uint32 packed) {
    if (Drawer* d = drawer_of(r)) d->rgb = packed >> 8;
}
void VELUM_HOSTCALL dr_line(ADMDrawerRef r, const ADMPoint* a, const ADMPoint* b) {
    Drawer* d = drawer_of(r);
    if (!d || !a || !b) return;
    // Bresenham, the end point excluded
    int x0 = a->h, y0 = a->v, x1 = b->h, y1 = b->v;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == x1 && y0 == y1)) {
        d->canvas->put(d->originX + x0, d->originY + y0, d->clip, d->rgb);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}
void VELUM_HOSTCALL dr_fill(ADMDrawerRef r, const ADMRect* rect) {
    Drawer* d = drawer_of(r);
    if (!d || !rect) return;
    d->canvas->fill(ADMRect{rect->left + d->originX, rect->top + d->originY, rect->right + d->originX,
                            rect->bottom + d->originY},
                    d->clip, d->rgb);
}
void VELUM_HOSTCALL dr_image(ADMDrawerRef r, ADMImageRef ir, const ADMPoint* at) {
    Drawer* d = drawer_of(r);
    OffscreenImage* im = image_of(ir);
    if (!d || !im || !at) return;
    for (int y = 0; y < im->height; ++y) {
        const uint8_t* row = im->pixels.data() + static_cast<size_t>(y) * im->rowBytes;
        for (int x = 0; x < im->width; ++x) {
            const uint8_t* p = row + 4 * x;
            uint32_t rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            d->canvas->put(d->originX + at->h + x, d->originY + at->v + y, d->clip, rgb);
        }
    }
}

const ADMDrawerSuite3 kDrawerSuite = {dr_bounds, dr_color, dr_line, dr_fill, dr_image};

// ---- image ----

ADMImageRef VELUM_HOSTCALL img_create(int32 w, int32 h, int32) {
    if (w <= 0 || h <= 0) return nullptr;
    if (dm().take_image_failure()) return nullptr;
    OffscreenImage* im = new (std::nothrow) OffscreenImage;
    if (!im) return nullptr;
    im->width = w;
    im->height = h;
    im->rowBytes = 4 * w;
    try {
        im->pixels.assign(static_cast<size_t>(im->rowBytes) * static_cast<size_t>(h), 0);
    } catch (...) {
        delete im;
        return nullptr;
    }
    dm().image_created();
    return ref_of(im);
}
void VELUM_HOSTCALL img_destroy(ADMImageRef r) {
    if (OffscreenImage* im = image_of(r)) {
        dm().image_destroyed();
        delete im;
    }
}
int32 VELUM_HOSTCALL img_width(ADMImageRef r) {
    OffscreenImage* im = image_of(r);
    return im ? im->width : 0;
}
int32 VELUM_HOSTCALL img_height(ADMImageRef r) {
    OffscreenImage* im = image_of(r);
    return im ? im->height : 0;
}
int32 VELUM_HOSTCALL img_row_bytes(ADMImageRef r) {
    OffscreenImage* im = image_of(r);
    return im ? im->rowBytes : 0;
}
int32 VELUM_HOSTCALL img_bits(ADMImageRef r) { return image_of(r) ? 32 : 0; }
uint8* VELUM_HOSTCALL img_begin(ADMImageRef r) {
    OffscreenImage* im = image_of(r);
    if (!im) return nullptr;
    ++im->accessDepth;
    return im->pixels.data();
}
void VELUM_HOSTCALL img_end(ADMImageRef r) {
    if (OffscreenImage* im = image_of(r))
        if (im->accessDepth > 0) --im->accessDepth;
}

const ADMImageSuite2 kImageSuite = {img_create, img_destroy, img_width, img_height,
                                    img_row_bytes, img_bits, img_begin, img_end};

}  // namespace

const void* DialogManager::suite(const char* name, int32 version) {
    if (!name) return nullptr;
    struct Known {
        const char* name;
        int32 version;
        const void* table;
    };
    static const Known known[] = {
        {kADMDialogSuite, kADMDialogSuiteVersion, &kDialogSuite},
        {kADMItemSuite, kADMItemSuiteVersion, &kItemSuite},
        {kADMListSuite, kADMListSuiteVersion, &kListSuite},
        {kADMEntrySuite, kADMEntrySuiteVersion, &kEntrySuite},
        {kADMTrackerSuite, kADMTrackerSuiteVersion, &kTrackerSuite},
        {kADMDrawerSuite, kADMDrawerSuiteVersion, &kDrawerSuite},
        {kADMImageSuite, kADMImageSuiteVersion, &kImageSuite},
    };
    for (const Known& k : known)
        if (std::strcmp(k.name, name) == 0) return k.version == version ? k.table : nullptr;
    return nullptr;
}

void register_dialog_suites(SuiteRegistry& registry) {
    const std::pair<const char*, int32> all[] = {
        {kADMDialogSuite, kADMDialogSuiteVersion},   {kADMItemSuite, kADMItemSuiteVersion},
        {kADMListSuite, kADMListSuiteVersion},       {kADMEntrySuite, kADMEntrySuiteVersion},
        {kADMTrackerSuite, kADMTrackerSuiteVersion}, {kADMDrawerSuite, kADMDrawerSuiteVersion},
        {kADMImageSuite, kADMImageSuiteVersion},
    };
    for (const auto& [name, version] : all) registry.add(name, version, DialogManager::suite(name, version));
}

}  // namespace velum::host
