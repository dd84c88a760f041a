<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Erro desconhecido.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Não</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sim</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>A versão do firmware do scanner é %1. Recomendamos a versão %2.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> Deseja atualizar o scanner para a versão %1 agora?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Conflito de versões. A versão do firmware do scanner (%1) é mais recente que a versão (%2) fornecida com o driver do scanner.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> Deseja alterar a versão do firmware do scanner mesmo assim?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Desconectar ou desligar o scanner durante este processo pode fazer com que ele pare de funcionar.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Atualizador de firmware do scanner</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Versão do firmware do scanner:		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Versão de firmware recomendada:	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Versão do atualizador de firmware: %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>A versão do firmware do scanner está sendo alterada.
Desconectar ou desligar o scanner durante este processo pode fazer com que ele pare de funcionar. Não desconecte o cabo USB nem desligue o scanner agora.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>&amp;Atualizar firmware</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;Não verificar novamente</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Sobre</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Atualização de firmware: esta opção não pode ser usada com o scanner atual.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Tempo restante: %1 segundo(s)</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Reinicie o computador, desligue e ligue o scanner e tente novamente.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>A versão do firmware do scanner foi alterada com êxito. Desligue e ligue o scanner para concluir o processo. Não tente digitalizar antes de desligar e ligar o scanner.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Atualização de firmware disponível</translation>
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
        <translation>Não perguntar novamente</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sim</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Não</translation>
    </message>
</context>
</TS>
