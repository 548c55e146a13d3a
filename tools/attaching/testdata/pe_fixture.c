/* A small Windows program that the tools' tests attach resources to: it prints the size of
   its package resource and fails when it has none. */
#include <stdio.h>
#include <windows.h>

#include "resources/resource_ids.h"

int main(void) {
  HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(IDR_PATCHDATA), RESOURCE_TYPE_TEXT(IDR_PATCHDATA_TYPE));
  printf("%lu\n", resource ? (unsigned long)SizeofResource(NULL, resource) : 0ul);
  return resource ? 0 : 1;
}
