/* A small Windows program that the tools' tests attach resources to: it prints the size of
   its PATCHDATA 101 and fails when it has none. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(101), "PATCHDATA");
  printf("%lu\n", resource ? (unsigned long)SizeofResource(NULL, resource) : 0ul);
  return resource ? 0 : 1;
}
