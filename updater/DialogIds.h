// Resource and control ids of the main dialog, shared by the resource script
// and the code.
#pragma once

#define IDD_FIRMHAND_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_FLZ 173
#define IDR_FLZS 174
#define IDR_PKXML 181
#define IDC_STATUS_EDIT 1000
#define IDC_PROGRESS 1002
#define IDC_LABEL_MODULE_ID 1007
#define IDC_LABEL_FW_VERSION 1008
#define IDC_LABEL_IMEI 1009
#define IDC_NVM_VERSION 1010
#define IDC_LABEL_PACKAGE_VER 1011
#define IDC_LABEL_PROGRESS 1013
#define IDC_MODULE_ID 1014
#define IDC_FW_VERSION 1015
#define IDC_IMEI 1016
#define IDC_PACKAGE_VER 1017
