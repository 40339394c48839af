// The values a project keeps: the global variables (numbers, texts whole, JSON
// values whole) and the named lists, copied into the project document for a
// save and set again from an opened one. What no file holds (an image, a
// drawing, a result) is named item by item, never dropped unsaid.
#pragma once

#include <string>
#include <vector>

struct zt_project;

// Copies every global variable and every named list into the document. Each
// item it cannot keep as it is goes into `left_out` in words that name it and
// say why ("variável 'foto' (imagem) salva como 0").
void zt_project_values_save(zt_project* project, std::vector<std::string>& left_out);

// Sets the global variables and the named lists the document holds. A name
// it holds twice is opened once, and a list that cannot be made is left out;
// both are worded into `problems` after a "; " when it is not empty.
void zt_project_values_open(const zt_project* project, std::string& problems);

// What an XML or CSV export does not write of a document a save keeps whole:
// the named lists and the values beside the variables' fields.
void zt_project_values_export_left_out(const zt_project* project, std::vector<std::string>& left_out);
