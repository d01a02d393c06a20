# tavrel_configure_manifest(OUTPUT file NAME assembly DESCRIPTION text [WINDOWED])
# Writes a program's manifest from the one template (program.manifest.in), so
# that both programs name the same systems and take long paths alike. A
# WINDOWED program also asks for the version 6 common controls and for
# per-monitor DPI awareness; a console program draws nothing and needs neither.
function(tavrel_configure_manifest)
  cmake_parse_arguments(ARG "WINDOWED" "OUTPUT;NAME;DESCRIPTION" "" ${ARGN})
  set(manifest_name ${ARG_NAME})
  set(manifest_description ${ARG_DESCRIPTION})
  set(manifest_dependencies "")
  set(manifest_settings "")
  if(ARG_WINDOWED)
    set(manifest_dependencies [[
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls"
                        version="6.0.0.0" processorArchitecture="*"
                        publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
]])
    set(manifest_settings [[
      <!-- Sharp at any scale, on each monitor: per-monitor v2 where Windows
           has it (10 1703 on), per-monitor before that. -->
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>
]])
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program.manifest.in ${ARG_OUTPUT} @ONLY)
endfunction()
