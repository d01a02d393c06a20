// Identifiers shared by the program and its Windows resource script.
#pragma once

#define IDD_CONVERT_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_RADIO_TO_HALF 1000
#define IDC_RADIO_TO_FULL 1001
#define IDC_FILE_LIST 1002
#define IDC_IMPORT 1003
#define IDC_START 1004
#define IDC_STOP 1005
#define IDC_ABOUT 1006
#define IDC_FILE_COUNT 1007
#define IDC_STATUS 1008
#define IDC_OUTPUT_DIR 1009
#define IDC_BROWSE 1010
#define IDC_PREVIEW 1011
#define IDC_CHECK_LETTERS 1012
#define IDC_CHECK_DIGITS 1013
#define IDC_CHECK_PUNCT 1014
#define IDC_CHECK_SPACE 1015
#define IDC_KEEP 1016
#define IDC_SUMMARY 1017
#define IDC_ENCODING 1018
#define IDC_KEEP_TREE 1019

// The file list's context menu.
#define IDM_DELETE 1020
#define IDM_CLEAR 1021
#define IDM_ADD_FOLDER 1022

// Controls again, after the menu's ids.
#define IDC_BACKUP 1023
#define IDC_PROGRESS 1024
#define IDC_OPEN_OUTPUT 1025

// The file list's context menu again.
#define IDM_ADD_FILES 1026
