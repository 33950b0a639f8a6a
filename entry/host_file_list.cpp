// The shape library's folder listing through the host's file and path suites.
#include "entry/host_file_list.h"

#include <cstring>

#include "entry/host_services.h"
#include "entry/paths.h"

namespace velum {

void HostFileLister::for_each_file(const char* root,
                                   const std::function<bool(const char* fullPath)>& visit) {
    if (!root) return;
    // A host without these cannot list the shapes: raised, so the run names the
    // missing service rather than reporting an empty pattern folder.
    const auto* files = need<SPFilesSuite>(Suite::SPFiles);
    const auto* getPath = need<PSGetPathSuite1>(Suite::GetPath);
    SPPlatformFileSpecification folder{};
    copy_text(folder.path, root, sizeof folder.path);
    SPFileListRef list = nullptr;
    if (files->AllocateFileList(&list) != kSPNoError || !list) return;
    SPFileListIteratorRef iter = nullptr;
    if (files->AddFiles(list, &folder) == kSPNoError && files->NewFileListIterator(list, &iter) == kSPNoError &&
        iter) {
        SPFileRef file = nullptr;
        while (files->NextFile(iter, &file) == kSPNoError && file) {
            SPPlatformFileSpecification spec{};
            char path[512] = {};
            if (files->GetFileSpecification(file, &spec) != kSPNoError) continue;
            // The path service has no result: a failure leaves the text empty.
            getPath->GetPathName(&spec, path, static_cast<int16>(sizeof path));
            path[sizeof path - 1] = 0;
            if (!path[0]) continue;
            if (!visit(path)) break;
        }
        files->DeleteFileListIterator(iter);
    }
    files->FreeFileList(list);
}

void use_host_file_listing() {
    static HostFileLister lister;
    set_file_lister(&lister);
}

}  // namespace velum
