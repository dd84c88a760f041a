<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>알 수 없는 오류가 발생했습니다.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>아니요</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>예</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>스캐너의 펌웨어 버전은 %1입니다. 버전 %2을(를) 사용하는 것이 좋습니다.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> 지금 스캐너를 버전 %1(으)로 업데이트하시겠습니까?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>버전 충돌. 스캐너의 펌웨어 버전(%1)이 스캐너 드라이버와 함께 제공된 버전(%2)보다 최신입니다.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> 그래도 스캐너의 펌웨어 버전을 변경하시겠습니까?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>이 과정 중에 스캐너의 연결을 끊거나 전원을 끄면 스캐너가 작동하지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>스캐너 펌웨어 업데이트 프로그램</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>스캐너 펌웨어 버전:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>권장 펌웨어 버전:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>펌웨어 업데이트 프로그램 버전: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>스캐너의 펌웨어 버전을 변경하는 중입니다.
이 과정 중에 스캐너의 연결을 끊거나 전원을 끄면 스캐너가 작동하지 않을 수 있습니다. 지금 USB 케이블을 분리하거나 스캐너의 전원을 끄지 마십시오.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>펌웨어 업데이트(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>다시 확인 안 함(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>정보(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>끝내기(&amp;E)</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>펌웨어 업데이트: 이 옵션은 현재 스캐너에서 사용할 수 없습니다.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
남은 시간: %1초</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

컴퓨터를 다시 시작하고 스캐너의 전원을 껐다가 다시 켠 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>스캐너의 펌웨어 버전이 변경되었습니다. 과정을 완료하려면 스캐너의 전원을 껐다가 다시 켜십시오. 전원을 껐다 켜기 전에는 스캔하지 마십시오.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>펌웨어 업데이트 사용 가능</translation>
    </message>
</context>
<context>
    <name>zelfwupdaterClass</name>
    <message>
        <source>Scanner friendly name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation>다시 묻지 않음</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>예(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>아니요(&amp;N)</translation>
    </message>
</context>
</TS>
