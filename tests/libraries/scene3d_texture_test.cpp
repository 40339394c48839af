// Textures and materials: the RGBA copies, the references the lists and
// material slots hold, and the blocks in flag scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_script_fixture.h"
#include "zt_3d.h"
#include "zt_image.h"
#include "zt_image_library.h"

namespace {

// Checks how textures and materials are made, shared and released, first through script blocks and
// then on the records themselves. Scripts plug an image into 3D.Texture, put the texture into a
// material slot and give the material to an object; the tests then follow those pointers in the
// scene. A texture counts its holders, the scene's list and each slot that uses it, so a remade
// texture keeps its record and its users see the new pixels. The record tests use a scene of their
// own and must keep the counts right by hand.
class Scene3dTextures : public libscript::LibraryScripts {
  protected:
    void register_libraries() override {
        LibraryScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_image_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_3d_descriptor()), nullptr);
    }

    void s(const char* type, std::initializer_list<libscript::arg> inputs = {}) { then(r(type, inputs)); }
    // Makes a reporter block for an image one pixel high, with green and blue 0, so the width and
    // the red value tell two images apart.
    int image(const char* width, const char* red) { return r("Image.New", {width, "1", red, "0", "0"}); }
    static zt_3d_scene& scene() { return *zt_3d_scene_state(); }
};

TEST_F(Scene3dTextures, RemakingATextureKeepsItsIdAndMaterialsSeeTheNewPixels) {
    check({"texture, material, remade texture",
           [this] {
               s("3D.Scene");
               s("3D.Cube", {"jogador", "0", "0", "0"});
               s("3D.Texture", {"telha", image("2", "10")});
               s("3D.Material", {"m"});
               s("3D.MaterialAlbedo", {"m", "telha"});
               // Setting the same texture again must let go of the old reference as it takes the
               // new one, or the count below would be 3.
               s("3D.MaterialAlbedo", {"m", "telha"});  // the same texture again
               s("3D.MaterialColor", {"m", "vermelho"});
               // Making a material under a used name returns the one there, with its albedo and
               // colour untouched.
               s("3D.Material", {"m"});  // kept as it is
               s("3D.MaterialUse", {"m", "jogador"});
               s("3D.Texture", {"telha", image("3", "200")});
               // Counts objects, so the texture and the material do not add to it.
               return r("3D.Count");
           },
           "int 1"});
    zt_3d_scene& sc = scene();
    ASSERT_EQ(sc.texture_count, 1);
    ASSERT_EQ(sc.material_count, 1);
    const zt_3d_texture* texture = sc.textures[0];
    const zt_3d_material* material = sc.materials[0];
    // The slot was filled before the texture was remade, and it still points to the same record.
    EXPECT_EQ(material->albedo, texture);
    EXPECT_EQ(material->normal, nullptr);
    EXPECT_EQ(texture->references, 2);  // the list and one slot
    EXPECT_EQ(texture->version, 3);     // made, stored, stored again
    EXPECT_EQ(texture->width, 3);
    // The first pixel shows the second image's red of 200, not the 10 it was first made with.
    EXPECT_EQ(texture->pixels[0], 200);
    EXPECT_EQ(texture->pixels[3], 255);
    EXPECT_FLOAT_EQ(material->colour[0], 0xe0 / 255.0f);
    EXPECT_EQ(sc.objects[0].material, material);

    // Each run made the texture anew: ids keep counting.
    const int id = texture->id;
    check({"again", [this] {
               s("3D.Scene");
               s("3D.Texture", {"telha", image("1", "0")});
               return r("3D.Count");
           },
           "int 0"});
    // The new run starts with 3D.Scene, and the texture made after it takes a higher id although
    // its name is the same.
    EXPECT_GT(scene().textures[0]->id, id);
}

TEST_F(Scene3dTextures, FailuresReport) {
    // In each row the last line is the one that fails. Where both names are unknown, the message
    // names the material, so that is looked up before the texture or the object.
    const std::vector<std::pair<std::vector<std::vector<const char*>>, const char*>> rows = {
        {{{"3D.Texture", ""}}, "dê um nome à textura"},
        {{{"3D.Texture", "t"}}, "a textura precisa de uma imagem (\"carregue imagem ...\")"},
        {{{"3D.Material", ""}}, "dê um nome ao material"},
        {{{"3D.MaterialAlbedo", "m", "t"}}, "não existe o material 'm'"},
        {{{"3D.Material", "m"}, {"3D.MaterialNormal", "m", "t"}}, "não existe a textura 't'"},
        {{{"3D.Material", "m"}, {"3D.MaterialColor", "m", "#12"}}, "cor desconhecida '#12'"},
        {{{"3D.MaterialColor", "x", "azul"}}, "não existe o material 'x'"},
        {{{"3D.Material", "m"}, {"3D.MaterialUse", "m", "ninguém"}}, "não existe o objeto 3D 'ninguém'"},
        {{{"3D.MaterialUse", "x", "ninguém"}}, "não existe o material 'x'"},
    };
    for (const auto& [lines, message] : rows) {
        check({message,
               [this, &lines = lines] {
                   // Clears the textures and materials too, so a row that expects no material m is
                   // not helped by an earlier one.
                   s("3D.Scene");
                   for (const auto& line : lines) {
                       const int block = r(line[0]);
                       for (size_t i = 1; i < line.size(); i++) {
                           // Fills typed texts only, so the image input of 3D.Texture stays
                           // without an image, which is what the second row needs.
                           std::snprintf(at(block).input_texts[i - 1], sizeof at(block).input_texts[i - 1], "%s",
                                         line[i]);
                       }
                       then(block);
                   }
                   return r("3D.Count");
               },
               nullptr, message});
    }
}

// A scene of its own for the record-level cases.
class Scene3dTextureRecords : public testing::Test {
  protected:
    // Clearing releases the records but leaves the two pointer arrays allocated, so they are freed
    // here; for a test that made no materials, free takes a null.
    void TearDown() override {
        zt_3d_clear_textures_and_materials(&scene_);
        std::free(scene_.textures);
        std::free(scene_.materials);
    }
    zt_3d_scene scene_{};
};

TEST_F(Scene3dTextureRecords, ImagesOfEveryChannelCountBecomeRgba) {
    const struct {
        int channels;
        // The values written to the image. Grey is expected in all three colours, and an image
        // without an alpha channel becomes opaque.
        int r, g, b, a;
        unsigned char expected[4];
    } rows[] = {
        {1, 90, 90, 90, 255, {90, 90, 90, 255}},
        {3, 10, 20, 30, 255, {10, 20, 30, 255}},
        {4, 10, 20, 30, 40, {10, 20, 30, 40}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channels);
        zt_image* image = zt_image_new(2, 2, row.channels);
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 2; x++) zt_image_set_pixel(image, x, y, row.r, row.g, row.b, row.a);
        }
        zt_image_set_pixel(image, 1, 0, 0, 0, 0, 255);  // the top row comes first
        zt_3d_texture* texture = zt_3d_texture_make(&scene_, "t");
        ASSERT_NE(texture, nullptr);
        zt_3d_texture_store(texture, image);
        zt_image_release(image);  // the texture holds the source
        ASSERT_EQ(texture->width, 2);
        for (int k = 0; k < 4; k++) EXPECT_EQ(texture->pixels[k], row.expected[k]) << "channel " << k;
        // Byte 4 starts pixel (1, 0), the one set to black.
        EXPECT_EQ(texture->pixels[4], 0);
        // The second row starts at byte 8, after two pixels of 4 bytes. With the rows the other
        // way up, the black pixel would be at byte 12.
        for (int k = 0; k < 4; k++) EXPECT_EQ(texture->pixels[8 + k], row.expected[k]);
        EXPECT_EQ(texture->source, image);
        // Empties the list so that the next round makes a new t instead of getting this one back.
        zt_3d_clear_textures_and_materials(&scene_);
    }
}

TEST_F(Scene3dTextureRecords, ClearingDropsTheListsReferencesAndTheSlots) {
    zt_3d_texture* texture = zt_3d_texture_make(&scene_, "t");
    zt_3d_material* first = zt_3d_material_make(&scene_, "a");
    zt_3d_material* second = zt_3d_material_make(&scene_, "b");
    ASSERT_TRUE(texture != nullptr && first != nullptr && second != nullptr);
    // A used name gives back the same record, so no second a is added to the list.
    EXPECT_EQ(zt_3d_material_make(&scene_, "a"), first);
    EXPECT_FLOAT_EQ(first->colour[1], 1.0f);
    for (zt_3d_material* material : {first, second}) {
        // The slot is filled directly, so the reference it stands for has to be taken by hand;
        // clearing gives one back for each filled slot.
        zt_3d_texture_retain(texture);
        material->albedo = texture;
    }
    zt_3d_texture_retain(texture);
    second->normal = texture;
    // One for the scene's list, two albedo slots and one normal slot.
    EXPECT_EQ(texture->references, 4);
    zt_3d_clear_textures_and_materials(&scene_);  // ASan sees any double free or leak
    EXPECT_EQ(scene_.texture_count, 0);
    EXPECT_EQ(scene_.material_count, 0);
    EXPECT_EQ(zt_3d_find_texture(&scene_, "t"), nullptr);
    // t had id 1, so the next texture gets 2 although the list was emptied; this also shows that a
    // cleared scene can be used again.
    EXPECT_EQ(zt_3d_texture_make(&scene_, "u")->id, 2);  // ids are never reused
}

}  // namespace
