<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Errore sconosciuto.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sì</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>La versione del firmware dello scanner è %1. Si consiglia la versione %2.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> Aggiornare ora lo scanner alla versione %1?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Conflitto di versione. La versione del firmware dello scanner (%1) è più recente della versione (%2) fornita con il driver dello scanner.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> Cambiare comunque la versione del firmware dello scanner?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Scollegare o spegnere lo scanner durante questa operazione può renderlo inutilizzabile.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Aggiornamento firmware dello scanner</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Versione firmware dello scanner:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Versione firmware consigliata:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Versione dell&apos;aggiornamento firmware: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>La versione del firmware dello scanner è in corso di modifica.
Scollegare o spegnere lo scanner durante questa operazione può renderlo inutilizzabile. Non scollegare il cavo USB né spegnere lo scanner adesso.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>&amp;Aggiorna firmware</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;Non controllare più</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Informazioni</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Aggiornamento firmware: questa opzione non può essere usata con lo scanner attuale.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Tempo rimanente: %1 secondi</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Riavviare il computer, spegnere e riaccendere lo scanner e riprovare.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>La versione del firmware dello scanner è stata cambiata. Spegnere e riaccendere lo scanner per completare l&apos;operazione. Non eseguire scansioni prima di averlo spento e riacceso.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Aggiornamento firmware disponibile</translation>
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
        <translation>Non chiedere più</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sì</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
</context>
</TS>
