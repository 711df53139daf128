; The installer's firewall rules, included into the copy of CPack's NSIS
; template that cmake/packaging-windows.cmake makes: inbound UDP to local
; port 8444, where the stations answer, for both programs that search, in
; every profile (a network a station is cabled to is often "Public").
; A component, on by default; /NIMBREL_FIREWALL=0 on the command line turns
; it off, for a silent install (/S) too. The MSI adds the same rules.
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!macro NimbrelFirewallRule verb program
  ; A failure leaves the firewall as it was and costs the installation
  ; nothing: the tool then says that it heard no station.
  !if "${verb}" == "add"
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="Nimbrel Configuration Tool" dir=in action=allow program="$INSTDIR\bin\${program}" protocol=UDP localport=8444 profile=any'
  !else
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="Nimbrel Configuration Tool" dir=in program="$INSTDIR\bin\${program}" protocol=UDP localport=8444'
  !endif
  Pop $0
!macroend

Section "Let the stations' answers through the Windows firewall" SecFirewall
  !insertmacro NimbrelFirewallRule add nimbrel-config.exe
  !insertmacro NimbrelFirewallRule add nimbrel.exe
SectionEnd

; The uninstaller removes exactly these two rules, whether or not they were
; added: a rule that is not there is no failure.
!macro NimbrelFirewallRemove
  !insertmacro NimbrelFirewallRule delete nimbrel-config.exe
  !insertmacro NimbrelFirewallRule delete nimbrel.exe
!macroend

; Called from .onInit.
Function NimbrelFirewallOption
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NIMBREL_FIREWALL=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "0"
    !insertmacro UnselectSection ${SecFirewall}
  ${EndIf}
FunctionEnd
