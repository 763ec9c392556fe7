/*
 * Checks hasHardwareRenderNode against scratch folders holding empty files named like DRI device
 * nodes. A renderD128 entry means a GPU, while a card0 entry alone, an empty folder or a missing
 * path do not.
 */
#include "scene_graph_backend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lumivane {
namespace {

TEST(SceneGraphBackend, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        const char* what;
        QStringList entries;
        bool gpu;
    };
    const Case cases[] = {
        {"render node", {"card0", "renderD128"}, true},
        {"display card without a render node", {"card0"}, false},
        {"empty folder", {}, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dri;
        for (const QString& entry : c.entries) {
            // Opening for writing creates an empty file; the check passes with names alone.
            QFile file(dri.filePath(entry));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(hasHardwareRenderNode(dri.path()), c.gpu) << c.what;
    }
    EXPECT_FALSE(hasHardwareRenderNode(QStringLiteral("/nonexistent/dri")));
}

} // namespace
} // namespace lumivane
