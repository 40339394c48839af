// The XML and CSV exports of a project document.
#include "zt_project.h"

extern "C" {

char* zt_project_to_xml(const zt_project*) { return nullptr; }
char* zt_project_to_csv(const zt_project*) { return nullptr; }

}  // extern "C"
