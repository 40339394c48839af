// The built-in block spec table and its lookup.
//
// The table follows the category lists in order. No library defines a type
// "Stage.ImageByNumber", so it has no row: a row for it would let a label
// name a block type that cannot be created.
#include "zt_blockspec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zt_type.h"

namespace {

// Maps a block type to the label and default arguments shown for it. Each row pairs a type id with
// a label whose %n marks are argument slots, and with defaults separated by '|'. A compile-time
// index over the rows serves lookups by id, while the rows themselves stay in category order for
// callers that walk them. A type without a row falls back to the spec it carries itself, copied
// into one shared row. Defaults go by slot number, not by place in the label: String.Sub reads
// "letras %2 a %3 de %1" and "Zentro|1|4" gives %1 Zentro, %2 1 and %3 4.
constexpr zt_block_spec_row TABLE[] = {
    {"Events.WhenRun", "quando a bandeira for clicado", nullptr},
    {"Control.Repeat", "repita %1 vezes", "10"},
    {"Control.Forever", "sempre", nullptr},
    {"Control.RepeatUntil", "repita até que %1", nullptr},
    {"Control.If", "se %1 então", nullptr},
    {"Control.IfElse", "se %1 então", nullptr},
    {"Input.MouseX", "posição x do mouse", nullptr},
    {"Input.MouseY", "posição y do mouse", nullptr},
    {"Input.MouseDown", "mouse pressionado?", nullptr},
    {"Input.MouseRight", "botão direito pressionado?", nullptr},
    {"Input.MouseOver", "mouse sobre o palco?", nullptr},
    {"Input.Wheel", "rolagem do mouse", nullptr},
    {"Input.KeyPressed", "tecla %1 pressionada?", "espaço"},
    {"Input.LastKey", "última tecla", nullptr},
    {"Input.Touching", "tocando a tela?", nullptr},
    {"Input.TouchCount", "número de toques", nullptr},
    {"Input.TouchX", "x do toque %1", "1"},
    {"Input.TouchY", "y do toque %1", "1"},
    {"Input.HasAccel", "tem acelerômetro?", nullptr},
    {"Input.Accel", "aceleração em %1", "x"},
    {"Input.HasGyro", "tem giroscópio?", nullptr},
    {"Input.Gyro", "giro em %1 (graus/s)", "x"},
    {"Input.Timer", "cronômetro", nullptr},
    {"Input.ResetTimer", "zere o cronômetro", nullptr},
    {"Errors.TryCatch", "tente", nullptr},
    {"Errors.Try", "tente", nullptr},
    {"Errors.Raise", "lance o erro %1", "algo deu errado"},
    {"Errors.Caught", "erro capturado", nullptr},
    {"Errors.Attempt", "tente obter %1", nullptr},
    {"Errors.Ok", "Ok( %1 )", "42"},
    {"Errors.Err", "Erro( %1 )", "não achei"},
    {"Errors.IsOk", "%1 é ok?", nullptr},
    {"Errors.IsErr", "%1 é erro?", nullptr},
    {"Errors.UnwrapOr", "valor de %1 ou %2", "|0"},
    {"Errors.Unwrap", "desembrulhe %1", nullptr},
    {"Errors.Message", "mensagem do erro %1", nullptr},
    {"Operators.Lt", "%1 < %2", "|50"},
    {"Operators.Eq", "%1 = %2", "|50"},
    {"Operators.Gt", "%1 > %2", "|50"},
    {"Operators.And", "%1 e %2", nullptr},
    {"Operators.Or", "%1 ou %2", nullptr},
    {"Operators.Not", "não %1", nullptr},
    {"Operators.Random", "número aleatório entre %1 e %2", "1|10"},
    {"Math.Add", "%1 + %2", nullptr},
    {"Math.Sub", "%1 - %2", nullptr},
    {"Math.Mul", "%1 * %2", nullptr},
    {"Math.Div", "%1 / %2", nullptr},
    {"Math.Mod", "resto de %1 por %2", nullptr},
    {"Math.Abs", "valor absoluto de %1", nullptr},
    {"Math.Max", "maior entre %1 e %2", nullptr},
    {"Math.Min", "menor entre %1 e %2", nullptr},
    {"Text.Concat", "junte %1 com %2", "maçã|banana"},
    {"Text.Length", "tamanho de %1", "maçã"},
    {"Literal.Text", "texto %1", nullptr},
    {"Variables.Set", "mude %1 para %2", "x|0"},
    {"Variables.Change", "adicione %2 a %1", "x|1"},
    {"Variables.Get", "%1", "x"},
    {"Variables.DeclareLocal", "crie variável local %1 com valor %2", "contador|0"},
    {"Variables.DeclareGlobal", "crie variável global %1 com valor %2", "placar|0"},
    {"Variables.Delete", "apague a variável %1", "contador"},
    {"IO.Print", "escreva %1 %2", "Olá!|"},
    {"IO.PrintInt", "escreva o número %1", nullptr},
    {"Port.Define", "defina %1", "meu bloco"},
    {"Port.In", "parâmetro %1", "x"},
    {"Port.Out", "devolva %1 = %2", "resultado|"},
    {"Stage.Clear", "apague tudo", nullptr},
    {"Stage.Background", "mude o fundo para r %1 g %2 b %3", "255|255|255"},
    {"Stage.PenColor", "mude a cor da caneta para r %1 g %2 b %3", "76|151|255"},
    {"Stage.PenSize", "mude o tamanho da caneta para %1", "4"},
    {"Stage.Line", "desenhe linha de x %1 y %2 até x %3 y %4", "-100|0|100|0"},
    {"Stage.Rect", "desenhe retângulo em x %1 y %2 largura %3 altura %4", "0|0|120|80"},
    {"Stage.Circle", "desenhe círculo em x %1 y %2 raio %3", "0|0|50"},
    {"Stage.Draw", "desenhe %1 em x %2 y %3 escala %4", "|0|0|1"},
    {"Stage.ImageByName", "desenhe imagem nome %1 em x %2 y %3", "|0|0"},
    {"Stage.Text", "escreva %1 no palco em x %2 y %3", "Olá!|-40|0"},
    {"FS.ReadText", "leia o arquivo %1", "projeto.json"},
    {"FS.ListDir", "itens da pasta %1", ".|"},
    {"FS.ListCount", "quantidade de itens na pasta %1", ".|"},
    {"FS.ListItem", "item %2 da pasta %1", ".|1"},
    {"FS.IsFile", "%1 é arquivo?", "projeto.json"},
    {"FS.IsDir", "%1 é pasta?", "."},
    {"FS.Exists", "%1 existe?", "projeto.json"},
    {"OS.Name", "sistema operacional", nullptr},
    {"OS.Distro", "distribuição", nullptr},
    {"OS.Version", "versão do kernel", nullptr},
    {"OS.Arch", "arquitetura", nullptr},
    {"OS.Hostname", "nome do computador", nullptr},
    {"OS.User", "usuário", nullptr},
    {"OS.Home", "pasta pessoal", nullptr},
    {"OS.Cwd", "pasta atual", nullptr},
    {"OS.Cpus", "número de processadores", nullptr},
    {"OS.MemoryMB", "memória total (MB)", nullptr},
    {"OS.UptimeS", "tempo ligado (segundos)", nullptr},
    {"OS.Is", "o sistema é %1?", "Linux"},
    {"Number.Div", "%1 ÷ %2", "10|4"},
    {"Number.Pow", "%1 elevado a %2", "2|10"},
    {"Number.Sqrt", "raiz quadrada de %1", "16"},
    {"Number.Round", "arredonde %1", "2.5"},
    {"Number.Floor", "arredonde %1 para baixo", "2.7"},
    {"Number.Ceil", "arredonde %1 para cima", "2.1"},
    {"Number.RoundTo", "arredonde %1 com %2 casas", "3.14159|2"},
    {"Number.Sin", "seno de %1", "90"},
    {"Number.Cos", "cosseno de %1", "0"},
    {"Number.Tan", "tangente de %1", "45"},
    {"Number.Asin", "arco-seno de %1", "1"},
    {"Number.Acos", "arco-cosseno de %1", "1"},
    {"Number.Atan", "arco-tangente de %1", "1"},
    {"Number.Log10", "log de %1", "100"},
    {"Number.Ln", "ln de %1", "1"},
    {"Number.Exp", "e elevado a %1", "1"},
    {"Number.Pi", "pi", nullptr},
    {"Number.Random", "aleatório real entre %1 e %2", "0|1"},
    {"Number.Clamp", "limite %1 entre %2 e %3", "150|0|100"},
    {"Number.Format", "%1 com %2 casas decimais", "3.14159|2"},
    {"Number.IsEven", "%1 é par?", "4"},
    {"Number.IsPrime", "%1 é primo?", "7"},
    {"Number.IsInteger", "%1 é inteiro?", "2.5"},
    {"Number.From", "número de %1", "3,5"},
    {"Number.ToBase", "%1 na base %2", "255|16"},
    {"Number.FromBase", "%1 da base %2 para número", "ff|16"},
    {"String.Upper", "maiúsculas de %1", "maçã"},
    {"String.Lower", "minúsculas de %1", "MAÇÃ"},
    {"String.Sub", "letras %2 a %3 de %1", "Zentro|1|4"},
    {"String.Letter", "letra %2 de %1", "maçã|3"},
    {"String.Length", "número de letras de %1", "maçã"},
    {"String.Find", "posição de %2 em %1", "banana|na"},
    {"String.Replace", "troque %2 por %3 em %1", "olá mundo|mundo|Zentro"},
    {"String.Trim", "sem espaços nas pontas %1", "  olá  "},
    {"String.Repeat", "repita %1 %2 vezes", "ab|3"},
    {"String.Reverse", "inverta %1", "maçã"},
    {"String.Split", "divida %1 por %2", "maçã,banana,uva|,"},
    {"String.Contains", "%1 contém %2?", "maçã|Ç"},
    {"String.StartsWith", "%1 começa com %2?", "Zentro|Zent"},
    {"String.EndsWith", "%1 termina com %2?", "foto.png|.png"},
    {"String.IsNumber", "%1 é número?", "3.14"},
    {"String.IsEmpty", "%1 está vazio?", nullptr},
    {"String.From", "texto de %1", "42"},
    {"String.Code", "código da letra %1", "A"},
    {"String.FromCode", "letra do código %1", "65"},
    {"List.From", "lista de %1", "maçã, banana, uva"},
    {"List.Empty", "lista vazia", nullptr},
    {"List.Of", "lista com %1 %2 %3", "maçã|banana|uva"},
    {"List.Range", "números de %1 até %2", "1|10"},
    {"List.Add", "adicione %2 ao fim de %1", "1, 2, 3|4"},
    {"List.Insert", "insira %2 na posição %3 de %1", "a, c|b|2"},
    {"List.Remove", "remova o item %2 de %1", "a, b, c|2"},
    {"List.Replace", "troque o item %2 de %1 por %3", "a, b, c|2|B"},
    {"List.Item", "item %2 de %1", "maçã, banana, uva|2"},
    {"List.Length", "tamanho da lista %1", "maçã, banana, uva"},
    {"List.IndexOf", "posição de %2 na lista %1", "maçã, banana, uva|uva"},
    {"List.Contains", "%1 contém o item %2?", "maçã, banana, uva|banana"},
    {"List.Slice", "itens %2 a %3 de %1", "1, 2, 3, 4, 5|2|4"},
    {"List.Reverse", "inverta a lista %1", "1, 2, 3"},
    {"List.Sort", "ordene %1", "3, 1, 2"},
    {"List.Join", "junte os itens de %1 com %2", "a, b, c| - "},
    {"List.Sum", "soma dos itens de %1", "1, 2, 3"},
    {"List.Var", "lista %1", "minha lista"},
    {"List.Push", "adicione %1 à lista %2", "coisa|minha lista"},
    {"List.DeleteAt", "apague o item %1 da lista %2", "1|minha lista"},
    {"List.Clear", "apague todos os itens da lista %1", "minha lista"},
    {"List.InsertAt", "insira %1 na posição %2 da lista %3", "coisa|1|minha lista"},
    {"List.SetAt", "substitua o item %1 da lista %2 por %3", "1|minha lista|coisa"},
    {"List.Assign", "mude a lista %1 para %2", "minha lista|a, b, c"},
    {"Curves.Line", "reta de x %1 y %2 até x %3 y %4 com %5 passos", "0|0|100|0|20"},
    {"Curves.Bezier", "bezier de x %1 y %2 controles (%3,%4) (%5,%6) até x %7 y %8 com %9 passos", "0|0|0|80|100|80|100|0|20"},
    {"Curves.Quadratic", "curva quadrática de x %1 y %2 controle (%3,%4) até x %5 y %6 com %7 passos", "0|0|50|80|100|0|20"},
    {"Curves.Arc", "arco em (%1,%2) raio %3 de %4 a %5 graus com %6 passos", "0|0|50|0|180|24"},
    {"Curves.Circle", "círculo em (%1,%2) raio %3 com %4 passos", "0|0|50|36"},
    {"Curves.Count", "quantos pontos em %1", nullptr},
    {"Curves.PointX", "x do ponto %2 de %1", "|0"},
    {"Curves.PointY", "y do ponto %2 de %1", "|0"},
    {"Base64.Encode", "codifique em base64 %1", nullptr},
    {"Base64.Decode", "decodifique base64 %1", nullptr},
    {"PPM.Load", "carregue a imagem %1", "imagem.ppm"},
    {"PPM.Save", "grave a imagem %1 em %2", "|saida.ppm"},
    {"PPM.New", "nova imagem(%1 x %2) cor r %3 g %4 b %5", "32|32|255|0|0"},
    {"PPM.Width", "largura de %1", nullptr},
    {"PPM.Height", "altura de %1", nullptr},
    {"PPM.SetPixel", "pinte %1 em (%2,%3) de r %4 g %5 b %6", "|0|0|0|0|0"},
    {"PPM.GetPixel", "cor de %1 em (%2,%3)", "|0|0"},
    {"BMP.Load", "carregue o BMP %1", "imagem.bmp"},
    {"BMP.Save", "grave o BMP %1 em %2", "|saida.bmp"},
    {"PNG.Load", "carregue o PNG %1", "imagem.png"},
    {"PNG.Save", "grave o PNG %1 em %2", "|saida.png"},
    {"Image.New", "nova imagem(%1 x %2) cor r %3 g %4 b %5", "32|32|255|0|0"},
    {"Image.Width", "largura da imagem %1", nullptr},
    {"Image.Height", "altura da imagem %1", nullptr},
    {"Image.GetPixel", "cor da imagem %1 em (%2,%3)", "|0|0"},
    {"Image.SetPixel", "pinte a imagem %1 em (%2,%3) com r %4 g %5 b %6", "|0|0|0|0|0"},
    {"Image.Fill", "preencha a imagem %1 com r %2 g %3 b %4", "|255|255|255"},
    {"Image.Clone", "copie a imagem %1", nullptr},
    {"Image.Crop", "recorte da imagem %1 em (%2,%3) tamanho %4 x %5", "|0|0|16|16"},
    {"Image.Scale", "escale a imagem %1 para %2 x %3", "|64|64"},
    {"Image.Load", "carregue a imagem %1", "imagem.png"},
    {"Image.Save", "grave a imagem %1 em %2", "|saida.png"},
    {"Image.ToList", "pixels da imagem %1", nullptr},
    {"Image.FromList", "imagem de largura %1 com os pixels %2", "2|[[255,0,0],[0,0,255]]"},
    {"Image.Gray", "imagem %1 em tons de cinza", nullptr},
    {"Image.ToText", "desenho em texto da imagem %1 com %2 colunas", "|40"},
    {"VG.New", "novo desenho vetorial", nullptr},
    {"VG.Line", "linha do vetor %1 de (%2,%3) a (%4,%5) cor r %6 g %7 b %8 esp %9", "|0|0|50|50|0|0|0|2"},
    {"VG.Rect", "retangulo no vetor %1 em (%2,%3) %4 x %5 cor r %6 g %7 b %8", "|0|0|40|40|255|0|0"},
    {"VG.Circle", "circulo no vetor %1 em (%2,%3) raio %4 cor r %5 g %6 b %7", "|20|20|15|0|0|255"},
    {"VG.Polygon", "poligono no vetor %1 pontos %2 fechar %3 cor r %4 g %5 b %6", "||1|0|255|0"},
    {"VG.Render", "rasterize o vetor %1 em %2 x %3 escala %4", "|64|64|1"},
    {"SVG.Parse", "interprete o SVG %1", nullptr},
    {"SVG.Render", "desenhe o SVG %1 em %2 x %3", "|64|64"},
    {"SVG.Load", "carregue o SVG %1", "desenho.svg"},
};
// The index below is sized and filled from ZT_BLOCK_SPEC_ROWS, not from the array itself, so the
// two must agree: too large a constant would index past the table, too small a one would leave the
// last rows unfindable. Adding or removing a row therefore means changing the constant as well.
// Only the count is compared; ids must also be unique, since a lookup returns a single row per id.
static_assert(sizeof TABLE / sizeof TABLE[0] == ZT_BLOCK_SPEC_ROWS, "the table has one row per built-in block");

// Orders two ids byte by byte, as strcmp would, but can run in a constant expression, which the
// compile-time sort needs. Both the sort and the search go through it; if they used different
// orders, the binary search would miss rows. Neither argument may be null. For "Math.Max" and
// "Math.Min" the loop passes "Math.M" and then compares 'a' with 'i', so the first is less.
constexpr bool id_less(const char* a, const char* b) {
    // Testing only a for its end is enough: if b ends first, its zero byte differs from *a and the
    // loop stops there, so neither string is read past its terminator.
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    // The terminator takes part in the comparison, which puts a prefix before its longer forms:
    // "Errors.Try" against "Errors.TryCatch" compares 0 with 'C' and gives true. Equal ids compare
    // 0 with 0 and give false, as a strict ordering for std::sort requires. The casts keep bytes
    // above 127 after ASCII whether or not plain char is signed.
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

// Row numbers ordered by type id, so a lookup is a binary search.
constexpr auto BY_ID = [] {
    // Entries are short, so the table can hold at most 32767 rows before row numbers stop fitting.
    std::array<short, ZT_BLOCK_SPEC_ROWS> order{};
    for (int i = 0; i < ZT_BLOCK_SPEC_ROWS; i++) order[i] = static_cast<short>(i);
    // Only the row numbers move; TABLE keeps its category order. Taking just the first six rows,
    // the sorted sequence would be 2, 4, 5, 1, 3, 0: Control.Forever, Control.If, Control.IfElse,
    // Control.Repeat, Control.RepeatUntil, Events.WhenRun.
    std::sort(order.begin(), order.end(), [](short a, short b) { return id_less(TABLE[a].type_id, TABLE[b].type_id); });
    return order;
}();

// The row lent out for a type that carries its own spec.
zt_block_spec_row g_scratch_row{};

}  // namespace

extern "C" {

// Gives the rows in category order, not sorted by id. There is no end marker, so a caller walking
// them must stop after ZT_BLOCK_SPEC_ROWS. The array is static and constant; the pointer stays
// valid for the whole run and must not be freed.
const zt_block_spec_row* zt_blockspec_table(void) { return TABLE; }

// Looks for a built-in row first and uses the type's own spec only when there is none, so a
// built-in id keeps its table label even if the type also carries a spec. The result is borrowed:
// a table row never changes, but a row built from the type's own spec lasts only until the next
// call that takes that path. Null means that there is no type, or neither a row nor a spec for it.
const zt_block_spec_row* zt_palette_spec_of(const zt_block_type* type) {
    if (type == nullptr) return nullptr;
    // A type without a name skips the search, because id_less and strcmp need a real string, but
    // it can still be described by its own spec.
    if (type->name != nullptr) {
        const char* name = type->name;
        // Finds the first row whose id is not less than the name. The comparator takes a row
        // number on the left and the searched text on the right, the argument order lower_bound
        // uses, so no dummy row is needed for the key.
        auto at = std::lower_bound(BY_ID.begin(), BY_ID.end(), name,
                                   [](short row, const char* id) { return id_less(TABLE[row].type_id, id); });
        // lower_bound gives a position, not a match, so the id has to be compared in full.
        // "Stage.ImageByNumber" lands on Stage.Line, the next id in order, and is rejected here. A
        // name sorting after Variables.Set, the last id, yields end(), which must be ruled out
        // before it is dereferenced.
        if (at != BY_ID.end() && std::strcmp(TABLE[*at].type_id, name) == 0) return &TABLE[*at];
    }
    // Reached for unnamed types and for names without a row; with no spec either, there is nothing
    // to show.
    if (type->spec == nullptr) return nullptr;
    // Only the pointers are copied, so the type's strings must outlive any use of the row. Every
    // type that gets here shares this one row: after looking up type A and then type B, the
    // pointer obtained for A shows B's label. Copy the struct to keep two such results side by
    // side, and do not make these calls from several threads at once.
    g_scratch_row = zt_block_spec_row{type->name, type->spec, type->defaults};
    return &g_scratch_row;
}

}  // extern "C"
