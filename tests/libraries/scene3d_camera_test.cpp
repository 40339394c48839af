// The camera matrices of a rendered frame against numpy on a table of cameras:
// the textbook look-at and perspective matrices, computed in double precision
// by numpy from the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "outside_reference.h"
#include "zt_3d.h"

namespace {

// Checks the view and projection matrices for a table of cameras by sending all of them to one
// Python process and comparing the numbers it prints. Each camera becomes one input line and must
// come back as one output line in the same order, since results are paired by index. The test is
// skipped where Python or numpy is not available.
struct camera {
    const char* what;
    float eye[3];
    float target[3];
    // Degrees from top to bottom: the reference divides the x scale by the aspect and leaves the y
    // scale alone.
    float fov;
    float aspect;
};

// Looking straight up or down makes the cross product with the y axis zero, so the reference takes
// the z axis instead. Straight down, f is (0, -1, 0), which gives the side vector (-1, 0, 0) and
// the up vector (0, 0, 1).
constexpr camera CAMERAS[] = {
    {"the default camera", {0, 2, 8}, {0, 0, 0}, 60, 480.0f / 360.0f},
    {"from the side, wide", {-10, 0.5f, 0}, {3, 1, -2}, 100, 2.0f},
    {"close and narrow", {0.3f, -0.2f, 0.1f}, {0, 0, 0}, 5, 1.0f},
    {"straight down", {0, 10, 0}, {0, 0, 0}, 45, 0.75f},
    {"straight up", {1, -4, 2}, {1, 6, 2}, 170, 1.5f},
    {"far away", {200, 150, -300}, {0, 0, 0}, 30, 16.0f / 9.0f},
};

// numpy's matrices, row-major, 32 numbers per camera (view then projection).
constexpr const char* REFERENCE = R"PY(
import sys, numpy as np
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    eye, target, fov, aspect = np.array(v[0:3]), np.array(v[3:6]), v[6], v[7]
    f = target - eye
    if np.linalg.norm(f) > 1e-12: f = f / np.linalg.norm(f)
    s = np.cross(f, [0.0, 1.0, 0.0])
    if s @ s < 1e-10: s = np.cross(f, [0.0, 0.0, 1.0])
    if np.linalg.norm(s) > 1e-12: s = s / np.linalg.norm(s)
    u = np.cross(s, f)
    view = np.identity(4)
    view[0, :3], view[1, :3], view[2, :3] = s, u, -f
    view[:3, 3] = -view[:3, :3] @ eye
    near, far = 0.1, 500.0
    t = 1.0 / np.tan(np.radians(fov) / 2.0)
    proj = np.zeros((4, 4))
    proj[0, 0], proj[1, 1] = t / aspect, t
    proj[2, 2], proj[2, 3] = (near + far) / (near - far), 2 * near * far / (near - far)
    proj[3, 2] = -1.0
    print(" ".join(repr(x) for x in list(view.flatten()) + list(proj.flatten())))
)PY";

TEST(Scene3dCamera, ViewAndProjectionEqualNumpys) {
    if (!outside_command_works("/usr/bin/python3 -c 'import numpy'")) GTEST_SKIP() << "python3 with numpy is not installed";
    std::ostringstream input;
    // Nine significant digits bring a float back exactly, so both sides work from the same inputs.
    input.precision(9);
    for (const camera& c : CAMERAS) {
        input << c.eye[0] << ' ' << c.eye[1] << ' ' << c.eye[2] << ' ' << c.target[0] << ' ' << c.target[1] << ' '
              << c.target[2] << ' ' << c.fov << ' ' << c.aspect << '\n';
    }
    // The script stands between single quotes in the shell command, so the Python text must not
    // contain a single quote.
    std::string command = "printf '%s' '" + input.str() + "' | /usr/bin/python3 -c '" + REFERENCE + "'";
    int status = 0;
    std::vector<std::string> lines = outside_command_lines(command, &status);
    ASSERT_EQ(status, 0);
    // A missing or extra line would pair cameras with the wrong numbers.
    ASSERT_EQ(lines.size(), std::size(CAMERAS));
    for (size_t i = 0; i < std::size(CAMERAS); i++) {
        const camera& c = CAMERAS[i];
        SCOPED_TRACE(c.what);
        std::istringstream numbers(lines[i]);
        double expected[32];
        for (double& x : expected) ASSERT_TRUE(numbers >> x);
        float view[16], projection[16];
        zt_3d_view_matrix(c.eye, c.target, view);
        zt_3d_projection_matrix(c.fov, c.aspect, projection);
        for (int r = 0; r < 4; r++) {
            for (int col = 0; col < 4; col++) {
                // Ours are column-major; numpy's rows come as written.
                double scale = std::max(1.0, std::fabs(expected[r * 4 + col]));
                // The move part shows the layout: row 0, column 3 is expected[3] but view[12]. The
                // tolerance grows with entries above 1: the far camera is about 390.5 from its
                // target, which allows about 0.008 there.
                EXPECT_NEAR(view[col * 4 + r], expected[r * 4 + col], 2e-5 * scale) << "view " << r << "," << col;
                // The projection follows the 16 view numbers. Its -1 in row 3, column 2 is
                // expected[30] and projection[11].
                EXPECT_NEAR(projection[col * 4 + r], expected[16 + r * 4 + col], 2e-5 * scale)
                    << "projection " << r << "," << col;
            }
        }
    }
}

}  // namespace
