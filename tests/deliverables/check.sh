#!/usr/bin/env bash
# Checks the shipped 32-bit binaries in a folder:
#   - each is a PE32 file for i386;
#   - it imports only Windows system DLLs (the compiler's runtimes are linked in);
#   - the exports named below are present, and each exported class exports exactly its
#     members;
#   - the instrument carries its editor's own pictures and dialogs as resources;
#   - the effects library imports exactly the system DLLs listed for it and carries the
#     convolution effect's editor (its dialogs, its pictures, the coefficient tables),
#     but not the instrument's editor window.
#   check.sh <folder of the i686 binaries>
# A deliverable missing from the folder is skipped; finding none at all fails.
set -u

dir=${1:-}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
windres=${WINDRES:-i686-w64-mingw32-windres}

# The functions and classes the instrument exports for outside host programs; the
# effects library, built with the same subsystems, exports them too.
shared_exports="OpenStrevelMidiEx SendStrevelMidi CloseStrevelMidi IsNTOsRunning _XSEngineDispatch@12
 _ZN8_tstringC1Ev _ZN8_tstringC1ERKS_ _ZN8_tstringD1Ev _ZN8_tstringaSEPKw _ZN8_tstringaSERKS_
 _ZN8_tstring6FormatEPKcz _ZN8_tstring6FormatEPKwz _ZN8_tstring9GetStringEv _ZNK8_tstring13GetWideStringEv
 _ZN10CVexaStateC1EP9CXSEngine _ZN10CVexaState8GetStateEPvPjb _ZN10CVexaState8SetStateEPKvjb
 _ZN15CPerformanceMgrC1EP9CXSEngine _ZN15CPerformanceMgr17OnSavePerformanceEPKc
 _ZN15CPerformanceMgr20OnRestorePerformanceEPKciibiib _ZN8CStgFileC1Ev _ZN8CStgFile9CreateStgEPKc
 _ZN8CStgFile7OpenStgEPKcj
 _Z15QFXGetInterfacePvPFjS_jjjE _Z19QFXReleaseInterfacePv
 _ZNK12CUtilsFIOIIS15LoadFromIISFileEPKcR12_tagIISFile_biPFmiS1_iPvES4_
 _ZNK12CUtilsFIOIIS21AddImpulseFromIISFileEPKcR12_tagIISFile_i _ZNK12CUtilsFIOIIS10CleanupIISER12_tagIISFile_
 _ZNK12CUtilsFIOIIS18IISVersionToStringERjPcb _ZN15CUtilsFIOVXAIIS18VxaAccess_OpenFileEPKc
 _ZN15CUtilsFIOVXAIIS19VxaAccess_CloseFileEv _ZN15CUtilsFIOVXAIIS20AllocCopyInstrEffectEPK16InstrEffectEntry
 _ZN15CUtilsFIOVXAIIS15FreeInstrEffectEP16InstrEffectEntry"
shared_exports=$(echo $shared_exports)
# The convolution effect's create and release calls are exported under their C++ names
# only: under the bare names an effect host would take the library for an effect library.
convolution_bare="!QFXGetInterface !QFXReleaseInterface"

# The classes both libraries export for outside host programs, each with the whole list
# of its members (constructors and destructors by their class name, operators as
# "operator="): a library must export exactly these members of the class, so that a
# member defined in a header only (which no outside program could call) or one added
# without a thought for the export table shows.
class_members=(
  "_tstring _tstring ~_tstring operator= Format GetString GetWideString"
  "CVexaState CVexaState ~CVexaState operator= CheckComponents ClearDelayedComponents ComputeSizeOfState
   CopyDelayedFrom FinishRestoringPerformance FreeComponent FreeProc GetComponentProperty GetEngineLoader
   GetFirstActive GetNextActive GetState IsValidStateBuffer MidiUsesPortStates RegisterUICallback
   ReleaseUIStateBuffer RestoreDelayedComponents RestoreDsp RestoreInstruments RestoreMidi RestorePorts
   RestoreRouting RestoreUIState SaveDsp SaveInstruments SaveMidi SavePorts SaveRestoreComponent SaveRouting
   SetState SetUIStateBuffer"
  "CPerformanceMgr CPerformanceMgr ~CPerformanceMgr AddGMInstrument AddInstrument DoModalDialogLoad
   DoModalDialogSave FinishRestoringPerformance GetCopyConfig GetDialogKind GetNumInstrumentsToLoad GetState
   GetStateRemote GetVexaDefaultPerformance InitDownloadSession IsChannelMarkedForDownload OnQueryPerformance
   OnRestorePerformance OnSavePerformance ParsePerformanceFile RunDialog RunProjectManager SavePerformance
   SetConfig SetDialogHandlers SetState SetStateRemote SetVexaDefaultPerformance StateFilePath"
  "CProjectManagement CProjectManagement operator= GetEngineLoader GetCurrentFile"
  "CStgFile CStgFile ~CStgFile Close CloseStg CreateStg Enum EnumStreams Flush GetStreamLength MkStg OnEnumStg
   OnEnumStream Open OpenStg Read ReleaseStream ReleaseSubStorage Seek SetFilePath Write"
  "CUtilsFIOIIS AddImpulseFromIISFile AppendFileName CleanupIIS CreateTempFile EncryptDataBuff
   EncryptDataBuff2Dest EncryptIISDataSet EncryptIISFile FileNamePart GetFileData GetFmtExtn GetImpulseSetName
   GetNextFileName GetOrigFNameBlockSize IISVersionToString LoadFromIISFile LoadInfoFixFromIISFile
   MapsFilesFolder SaveToIISFileNoProgress SetMicAttribs"
  "CUtilsFIOVXAIIS ~CUtilsFIOVXAIIS AllocCopyInstrEffect ConvertDataObj2IIS ConvertIIS2DataObj FreeInstrEffect
   VxaAccess_CloseFile VxaAccess_GetIIPCount VxaAccess_GetIIPFromVxa VxaAccess_OpenFile Convert24To16
   Convert16To24 EncodeAccelerated24 DecodeAccelerated24 EncodeAccelerated16 DecodeAccelerated16"
)
class_member_dlls="VXI.dll QFX.dll"

# One line a deliverable: file name, then the export names it must have (a name after
# '!' it must not have).
deliverables=(
  "_instaid.dll fnInstaidHelper"
  "VXI.dll __productInfo main VSTPluginMain $shared_exports $convolution_bare"
  "VXI.dpm NewPlugIn WinPlugInOpen WinPlugInClose _PI_GetRoutineDescriptor"
  "QFX.dll QFX1GetInterface QFX2GetInterface QFX3GetInterface QFX4GetInterface QFX1ReleaseInterface QFX2ReleaseInterface QFX3ReleaseInterface QFX4ReleaseInterface QFXGetInterfaceEx QFXReleaseInterfaceEx $shared_exports $convolution_bare !__productInfo !main !VSTPluginMain"
  "VXIx.exe"
)

# DLLs that come with Windows (lower case). A new one is added here when a binary
# starts to need it.
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll
 oleaut32.dll winmm.dll version.dll comctl32.dll comdlg32.dll gdiplus.dll setupapi.dll
 ksuser.dll msvcrt.dll ws2_32.dll imm32.dll msimg32.dll rpcrt4.dll uxtheme.dll dsound.dll "

system_dlls=" $(echo $system_dlls) "
# DLLs that the host program supplies to the plug-in files it loads (lower case).
host_dlls_VXI_dpm=" digiext.dll "

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
# Passes when `wanted` is a line of `lines`, or, written "!wanted", when it is not.
#   check_line <lines> <wanted> <text when it is there> <text when it is not>
check_line() {
  local lines=$1 wanted=$2 there=$3 absent=$4
  if [ "${wanted#!}" != "$wanted" ]; then
    if grep -qxF "${wanted#!}" <<<"$lines"; then fail "$there"; else pass "$absent"; fi
  elif grep -qxF "$wanted" <<<"$lines"; then
    pass "$there"
  else
    fail "$absent"
  fi
}

if [ -z "$dir" ] || [ ! -d "$dir" ]; then
  fail "folder of the i686 binaries '$dir' does not exist"
  echo "$passed passed, $failed failed"
  exit 1
fi

# Export names of a file: the lines "[   n] name" of its name pointer table.
export_names() {
  "$objdump" -p "$1" 2>&1 | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] \([^[:space:]+]*\)$/\1/p'
}

found=0
for entry in "${deliverables[@]}"; do
  read -r name exports <<<"$entry"
  file="$dir/$name"
  if [ ! -f "$file" ]; then
    echo "SKIP $name: not built"
    continue
  fi
  found=$((found + 1))
  dump=$("$objdump" -p "$file" 2>&1)

  if grep -q 'file format pei-i386' <<<"$dump" && grep -q '(PE32)' <<<"$dump"; then
    pass "$name is a PE32 file for i386"
  else
    fail "$name is not a PE32 file for i386"
  fi

  bad=""
  host_var="host_dlls_${name//./_}"
  allowed="$system_dlls ${!host_var:-} "
  while read -r dll; do
    [ -n "$dll" ] || continue
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    case "$allowed" in
      *" $lower "*) ;;
      *) bad="$bad $dll" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  if [ -z "$bad" ]; then
    pass "$name imports only Windows system DLLs"
  else
    fail "$name imports DLLs that are not part of Windows:$bad"
  fi

  names=$(export_names "$file")
  for export in $exports; do
    check_line "$names" "$export" "$name exports ${export#!}" "$name does not export ${export#!}"
  done
done

# "Class member" for every exported member function of the file.
exported_members() {
  export_names "$1" | c++filt |
    sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)::\(~\{0,1\}[A-Za-z_][A-Za-z0-9_]*=\{0,1\}\).*/\1 \2/p' | sort -u
}

for name in $class_member_dlls; do
  file="$dir/$name"
  [ -f "$file" ] || continue
  members=$(exported_members "$file")
  for entry in "${class_members[@]}"; do
    read -r class list <<<"$(echo $entry)"
    expected=$(for m in $list; do echo "$class $m"; done | sort -u)
    actual=$(grep "^$class " <<<"$members")
    missing=$(comm -23 <(echo "$expected") <(echo "$actual") | sed 's/^[^ ]* //' | tr '\n' ' ')
    extra=$(comm -13 <(echo "$expected") <(echo "$actual") | sed 's/^[^ ]* //' | tr '\n' ' ')
    if [ -z "$missing$extra" ]; then
      pass "$name exports the members of $class"
    else
      fail "$name exports the members of $class: missing [ $missing] unexpected [ $extra]"
    fi
  done
done

# Whatever the instrument exports besides its plug-in entries and its product block,
# the effects library exports too.
if [ -f "$dir/VXI.dll" ] && [ -f "$dir/QFX.dll" ]; then
  qfx_names=$(export_names "$dir/QFX.dll")
  missing=""
  for export in $(export_names "$dir/VXI.dll"); do
    case " __productInfo main VSTPluginMain " in
      *" $export "*) continue ;;
    esac
    grep -qxF "$export" <<<"$qfx_names" || missing="$missing $export"
  done
  if [ -z "$missing" ]; then
    pass "QFX.dll exports what VXI.dll shares with it"
  else
    fail "QFX.dll does not export what VXI.dll shares with it:$missing"
  fi
fi

# The editor takes its bitmaps, pictures and dialogs from the instrument's own resources
# (a host's resources may carry the same names): they must be in the file, and so must
# the convolution effect's logos and the frame of its acoustic space picture.
editor_resources="IDB_PRODUCTLOGO IDB_STATUSBARPROGRESS IDB_STATUSBARBLANKPANEL IDB_STATUSBARMETER
 IDB_STATUSBARLEVELS IDB_STATUSBARMIDIPORTLINKAGE IDB_STATUSPORTS IDB_STATUSBARSINGLEPORT IDD_RESUMECANCEL
 RES\\PNGS\\HEADEROVERLAY_PBVEXA.PNG RES\\PNGS\\BACKGROUNDTEXTURE.PNG
 RES\\PNGS\\VEXAPULSE.PNG RES\\PNGS\\KORVELLOGOFLAT.PNG RES\\PNGS\\PICTUREBACKGROUNDB.PNG
 RES\\PNGS\\PICTUREBACKGROUNDM.PNG RES\\PNGS\\PICTUREBACKGROUNDE.PNG RES\\PNGS\\SPACESELECTORUB.PNG"
if [ -f "$dir/VXI.dll" ]; then
  # Resource names are UTF-16 strings of the resource directory.
  names=$(strings -el "$dir/VXI.dll" | tr '[:lower:]' '[:upper:]')
  for resource in $editor_resources; do
    if grep -qxF "$resource" <<<"$names"; then
      pass "VXI.dll carries the resource $resource"
    else
      fail "VXI.dll does not carry the resource $resource"
    fi
  done
fi

# The effects library's imports, exactly (lower case): the system DLLs its subsystems and
# the convolution editor need, GDI+ among them for the editor's drawing.
qfx_imports="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll gdiplus.dll kernel32.dll msvcrt.dll ole32.dll
 shell32.dll shlwapi.dll user32.dll version.dll winmm.dll"
# Resources as "name type" (names and string types without quotes).
resource_list() {
  "$windres" -i "$1" -O rc 2>/dev/null |
    sed -nE 's/^("[^"]*"|[0-9]+) (DIALOGEX|DIALOG|BITMAP|ICON|"[^"]*").*/\1 \2/p' | sed 's/"//g; s/\\\\/\\/g' | sort -u
}
# The convolution editor's dialogs and a few of its pictures, and the effect's
# coefficient tables, which the effects library must carry; the instrument editor's
# window resources, which it must not.
qfx_resources="1016_DIALOGEX 1017_DIALOGEX 1019_COEFFS 1020_COEFFS RES\\PNGS\\BACKGROUNDTEXTURE.PNG_PNG
 RES\\PNGS\\ROUTINGCELLOFFUB.PNG_PNG RES\\PNGS\\PLACEMENTAREA207B.PNG_PNG RES\\PNGS\\MICGROUPLINES.PNG_PNG
 !IDB_PRODUCTLOGO_BITMAP !IDB_STATUSBARPROGRESS_BITMAP !IDD_RESUMECANCEL_DIALOGEX"
if [ -f "$dir/QFX.dll" ]; then
  imports=$("$objdump" -p "$dir/QFX.dll" 2>&1 | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u | tr '\n' ' ')
  expected=$(tr ' ' '\n' <<<"$qfx_imports" | sed '/^$/d' | sort -u | tr '\n' ' ')
  if [ "$imports" = "$expected" ]; then
    pass "QFX.dll imports exactly: $expected"
  else
    fail "QFX.dll imports [ $imports] instead of [ $expected]"
  fi
  resources=$(resource_list "$dir/QFX.dll")
  if [ -z "$resources" ]; then
    fail "the resources of QFX.dll cannot be read with $windres"
  else
    for entry in $qfx_resources; do
      # name_type, the name's last '_' parting it from the type.
      resource=${entry#!}
      resource=${resource%_*}" "${resource##*_}
      check_line "$resources" "${entry%%[^!]*}$resource" "QFX.dll carries the resource $resource" \
        "QFX.dll does not carry the resource $resource"
    done
  fi
fi

if [ "$found" -eq 0 ]; then
  fail "no deliverable found in $dir"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
